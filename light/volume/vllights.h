// The lights of the volume lighting stage: light entities (point and spot lights), light-
// emitting surfaces (area lights, their backsplash lights and autosprite point lights) and the
// sky sides that face the sun. Built on the main thread into the stage's light table, after
// the tracer is prepared (surface lights shine from its occluder facets).
#pragma once

void CreateEntityVolumeLights();
void CreateSurfaceVolumeLights();
void CreateSkyVolumeLights();
// Prints every point and spot light whose leaf is opaque; they stay in the table.
void ReportLightsInSolid();
