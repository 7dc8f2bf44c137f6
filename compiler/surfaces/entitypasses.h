// Entity passes run before the entity text is written: model numbers of brush entities and
// light styles of switched lights.
#pragma once

constexpr int MAX_SWITCHED_LIGHTS = 32;

// True for the entities that become models: those with brushes or patches.
struct Entity;
bool EntityHasGeometry(const Entity* ent);
// "model" "*1", "*2", ... on every entity after the world that has geometry, in table order.
void AssignModelNumbers();
// "style" 32 + the position of the light's targetname among the distinct names.
void AssignLightStyles();
