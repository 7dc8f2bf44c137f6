/*
 * Fills the light list from the level's entities and surfaces. Both Create functions work by
 * LightingStageRules and take their records from NewLight; surface lights arrive through the
 * callbacks of a sink, whose area callback passes the winding on to AddAreaLight.
 */
#include "light/lightlist.h"

#include "common/console.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"

LightRules LightingStageRules() { return {lightSettings.scales, true}; }

void CreateLights() {
  const LightRules rules = LightingStageRules();
  for (const Entity* e : LightEntities()) {
    lightStats.pointLights++;
    ReadEntityLight(e, rules, *NewLight());
  }
}

void CreateSurfaceLights() {
  PrintMessage(MSG_VERBOSE, "--- CreateSurfaceLights ---\n");
  const LightRules rules = LightingStageRules();
  SurfaceLightSink sink;
  sink.point = [&](const ShaderInfo* si, const Vec3& centre) {
    SetPointLight(*NewLight(), centre, si, static_cast<float>(si->value) * rules.scales.point, rules);
    lightStats.pointLights++;
  };
  sink.area = [](const ShaderInfo* si, Winding* w, const Vec3& normal, float size) {
    AddAreaLight(si, w, normal, size, true);
  };
  lightStats.lightSurfaces = ForEachSurfaceLight(sink);
  Print("%5i light emitting surfaces\n", lightStats.lightSurfaces);
}

void AddAreaLight(const ShaderInfo* si, Winding* w, const Vec3& normal, float size, bool allowBackSplash) {
  const LightRules rules = LightingStageRules();
  // The area is measured before OwnedWinding takes the piece. The backsplash light comes last
  // because it is built from the finished area light, whose reference must stay valid across the
  // second NewLight call.
  SubdivideAreaLight(w, size, [&](Winding* piece, bool whole) {
    lightStats.areaLights++;
    Light& light = *NewLight();
    const float area = ComputeWindingArea(piece);
    SetAreaLight(light, si, OwnedWinding(piece), area, normal, rules);
    if (allowBackSplash && whole && HasBacksplashLight(si)) SetBacksplashLight(*NewLight(), light, si, rules);
  });
}
