// One 3-D gaussian weight * exp(-exponent * d^2) of a molecule's shape
// description, as the shape builders make it and the gaussian grid maps read it.
#pragma once

#include <cstdint>

namespace pbq {

struct gaussian_record {
  float exponent;      // alpha of exp(-alpha d^2)
  float x, y, z;       // centre
  float weight;        // prefactor
  std::int32_t order;  // 0 for an atom gaussian, k for an overlap of k + 1 gaussians
  // The integral of the gaussian. In "full" sets its sign carries the
  // inclusion-exclusion sign (negative for odd order); while a "full" set is
  // being built it holds ln(volume / 0.1).
  float volume;
  // "atoms": the atom radius; "bonds" overlaps: the radius of a sphere of
  // that volume; "full": the squared reach distance used for pruning.
  float radius;
};

static_assert(sizeof(gaussian_record) == 32);

}  // namespace pbq
