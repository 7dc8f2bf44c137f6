/*
 * Screens numbers from entities and shaders before light is computed from them. The key readers
 * test the parsed value and, on a bad one, warn through PrintLightWarning, which drops repeats by
 * means of the shared lightWarnings set. CheckLightShaders walks the surfaces and corrects the
 * ShaderInfo records in place, so code that reads those records afterwards sees the corrected
 * values.
 */
#include "light/lightinput.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"

namespace {

bool Finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The finite test has to come before ClampLightValue, whose scaling would turn an infinite
// component into NaN (infinity times 0). One bad number clears colour and direction together.
void CheckSun(ShaderInfo* si) {
  if (!Finite(si->sunLight) || !Finite(si->sunDirection)) {
    Print(
        "WARNING: shader %s: zcomp_sun gives a sun of (%g %g %g) shining from (%g %g %g), which is not finite; the "
        "shader shines no sun\n",
        si->shader, si->sunLight[0], si->sunLight[1], si->sunLight[2], si->sunDirection[0], si->sunDirection[1],
        si->sunDirection[2]);
    si->sunLight = {0.0f, 0.0f, 0.0f};
    si->sunDirection = {0.0f, 0.0f, 0.0f};
    return;
  }
  const Vec3 given = si->sunLight;
  if (ClampLightValue(si->sunLight))
    Print("WARNING: shader %s: zcomp_sun gives a sun of (%g %g %g), too bright to light with; it shines (%g %g %g)\n",
          si->shader, given[0], given[1], given[2], si->sunLight[0], si->sunLight[1], si->sunLight[2]);
}

void CheckVertexScale(ShaderInfo* si) {
  if (std::isfinite(si->vertexScale)) return;
  Print("WARNING: shader %s: zcomp_vertexscale %g is not finite; the vertex colours are not scaled\n", si->shader,
        si->vertexScale);
  si->vertexScale = ShaderInfo{}.vertexScale;
}

// The two numbers are replaced as a pair, even when one of them is finite. The fraction is stored
// as a part of 1 and multiplied by 100 for the message.
void CheckBacksplash(ShaderInfo* si) {
  if (std::isfinite(si->backsplashFraction) && std::isfinite(si->backsplashDistance)) return;
  const ShaderInfo defaults;
  Print(
      "WARNING: shader %s: zcomp_backsplash %g %g is not finite; its area lights have the backsplash light of %g "
      "percent at %g units\n",
      si->shader, si->backsplashFraction * 100.0f, si->backsplashDistance, defaults.backsplashFraction * 100.0f,
      defaults.backsplashDistance);
  si->backsplashFraction = defaults.backsplashFraction;
  si->backsplashDistance = defaults.backsplashDistance;
}

}  // namespace

void PrintLightWarning(const std::string& text) {
  // The whole text is the key, so the same trouble on another entity still prints if its text
  // differs. It goes through "%s" because it quotes level data, where a percent sign would
  // otherwise be read as a format.
  if (lightWarnings.inputWarnings.insert(text).second) Print("%s", text.c_str());
}

void WarnKeyNotFinite(const Entity* e, const char* key, const char* outcome) {
  PrintLightWarning(FormatString("WARNING: %s: \"%s\" \"%s\" is not finite; %s\n", EntityPlace(e).c_str(), key,
                                 GetKeyValue(e, key), outcome));
}

void WarnKeyClamped(const Entity* e, const char* key, double used) {
  PrintLightWarning(FormatString("WARNING: %s: \"%s\" \"%s\" is too large to light with; %g is used\n",
                                 EntityPlace(e).c_str(), key, GetKeyValue(e, key), used));
}

float LightKeyFloat(const Entity* e, const char* key) {
  const float v = GetKeyFloat(e, key);
  if (std::isfinite(v)) return v;
  WarnKeyNotFinite(e, key, "the key is ignored");
  return 0.0f;
}

bool LightKeyVector(const Entity* e, const char* key, Vec3& out) {
  float v[3];
  GetKeyVector(e, key, v);
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
    WarnKeyNotFinite(e, key, "the key is ignored");
    return false;
  }
  out = {v[0], v[1], v[2]};
  return true;
}

bool LightKeyPosition(const Entity* e, const char* key, const char* what, Vec3& out) {
  float v[3];
  GetKeyVector(e, key, v);
  for (float c : v) {
    // Written as a pass test so that NaN, for which the comparison is false, falls through to the
    // warning along with infinity and far-off coordinates.
    if (std::fabs(c) <= MAP_COORDINATE_LIMIT) continue;
    PrintLightWarning(FormatString("WARNING: %s: \"%s\" \"%s\" %s; %s is left out\n", EntityPlace(e).c_str(), key,
                                   GetKeyValue(e, key),
                                   std::isfinite(c) ? "lies far outside any world" : "is not finite", what));
    return false;
  }
  out = {v[0], v[1], v[2]};
  return true;
}

void WarnLightClamped(const Entity* e, const char* key, double computed, double used) {
  PrintLightWarning(
      FormatString("WARNING: %s: \"%s\" \"%s\" gives %g photons, too many to light with; it is lit with %g\n",
                   EntityPlace(e).c_str(), key, GetKeyValue(e, key), computed, used));
}

// The colour must be finite. {2e10, -1e10, 0} has the largest magnitude 2e10, so it is scaled by
// 0.5 to {1e10, -5e9, 0}; a colour exactly at the limit is left alone.
bool ClampLightValue(Vec3& colour) {
  double largest = 0;
  for (int i = 0; i < 3; i++) largest = std::max(largest, std::fabs(static_cast<double>(colour[i])));
  if (largest <= LIGHT_VALUE_LIMIT) return false;
  // Scaled as a whole, so the colour keeps its hue.
  for (int i = 0; i < 3; i++) colour[i] = static_cast<float>(colour[i] * (LIGHT_VALUE_LIMIT / largest));
  return true;
}

void CheckLightShaders() {
  // Surfaces can share a shader record, and the checks print directly rather than through
  // PrintLightWarning, so this set is what keeps a shader's warnings from repeating.
  std::set<ShaderInfo*> checked;
  // In surface order, as the stages look the shaders up.
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    ShaderInfo* si = FindShaderInfo(level.shaders[level.drawSurfaces[i].shaderNum].shader);
    if (!checked.insert(si).second) continue;
    CheckSun(si);
    CheckVertexScale(si);
    CheckBacksplash(si);
  }
}
