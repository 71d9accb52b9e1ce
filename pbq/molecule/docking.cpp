/*
 * Looks up atomic radii by atom name and scores a ligand against a target by summing one term per
 * atom pair. The score takes its radii as ready arrays, one per atom, so they must be filled
 * first. No state is kept between calls.
 */
#include "pbq/molecule/docking.h"

#include <cmath>
#include <cstring>

namespace pbq {
namespace {

constexpr AtomicRadiiList kBuiltin[builtin_docking_radii_count] = {
    {"H", 1.0},   {"O", 1.6},  {"N", 1.65},  {"C", 1.7},   {"P", 1.9}, {"S", 1.9},
    {"MG", 1.86}, {"MN", 1.2}, {"CU", 1.25}, {"ZN", 1.34}, {"F", 1.3}, {"X", 2.0},
};

}  // namespace

const AtomicRadiiList* builtin_docking_radii() { return kBuiltin; }

int lookup_docking_radius(int /*owner*/, const char* name, const AtomicRadiiList* table, int count,
                          double* radius) {
  const std::size_t full = std::strlen(name);
  const char* w = name;
  while (*w == ' ') ++w;
  std::size_t wl = 0;
  while (w[wl] != '\0' && w[wl] != ' ') ++wl;
  char word[16];
  // Shortens the word from the end until an entry matches, so longer names win: "CU1" tries "CU1",
  // then finds "CU" (1.25) before "C" (1.7) is considered. Leading blanks are already skipped, and
  // a blank name returns 0.
  for (std::size_t len = full < wl ? full : wl; len >= 1; --len) {
    if (len >= sizeof word) continue;  // longer than any entry name
    std::memcpy(word, w, len);
    word[len] = '\0';
    for (int e = 0; e < count; ++e) {
      if (std::strcmp(word, table[e].name) == 0) {
        *radius = table[e].radius;
        return e + 1;
      }
    }
  }
  return 0;
}

float docking_score(const atom_record* target, const float* target_radii, int target_count,
                    const atom_record* ligand, const float* ligand_radii, int ligand_count) {
  // Only atoms whose radius is at least 0.01 and pairs whose squared
  // distance exceeds 0.001 add a term; a value that is not a number is
  // neither, so it adds nothing.
  float s = 0.0f;
  for (int i = 0; i < target_count; ++i) {
    const float ri = target_radii[i];
    if (!(ri >= 0.01f)) continue;
    const float ai = 3.0f / (ri * ri);
    for (int j = 0; j < ligand_count; ++j) {
      const float rj = ligand_radii[j];
      if (!(rj >= 0.01f)) continue;
      const float dx = target[i].x - ligand[j].x;
      const float dy = target[i].y - ligand[j].y;
      const float dz = target[i].z - ligand[j].z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      if (!(std::fabs(d2) > 0.001f)) continue;
      const float aj = 3.0f / (rj * rj);
      const float p = ai * aj / (ai + aj);
      const float touch = ri + rj;
      const float x = (d2 - touch * touch) * p;
      // At touching distance x is 0 and the term is exactly 1. It fades towards 0 as the atoms
      // separate, reaches 0 again at x = -1 and turns negative for deeper overlap.
      s += std::exp(-x) * (1.0f + x);
    }
  }
  return s;
}

}  // namespace pbq
