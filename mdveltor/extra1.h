// The Poisson-Boltzmann extra energy term: its keyfile settings, its radius
// table and its call counter. extra1 itself is declared in eterms.h.
#pragma once

#include "mdveltor/blocks/registry.h"

namespace mdveltor {

// Settings of one evaluation, rebuilt from the PBQ_ keywords at every call.
struct PbqSettings {
  double spacing = 0.5;
  bool spacingGiven = false;
  double scale = 0.0;
  bool scaleGiven = false;
  double epsin = 0.0;
  bool epsinGiven = false;
  double epsout = 0.0;
  bool epsoutGiven = false;
  int printStatus = 0;                       // 0 silent, 1 standard
  int boundary = 0;                          // 0 none, 1 Coulombic, 2 dipolar
  double saa = static_cast<double>(0.025f);  // kcal/mol per square angstrom
  bool saaGiven = false;
  float convergence = 0.05f;
  int sphereLevel = 1;
  int lookup = 0;
  bool spacingAndScale = false;  // both PBQ_GRIDSPACING and PBQ_GRIDSCALE given
};

// Scans the keyfile for the PBQ_ keywords. With report set, values that are
// refused (not positive where a positive number is needed, unreadable,
// missing) are named in the engine log.
PbqSettings pbqKeywords(bool report);

// Atomic radius (angstrom) the term gives an atom of atomic number z.
float pbqRadius(int z);

// Calls of extra1 in this process; the first call writes "initial.pdb".
struct Pbqcalls {
  int calls;
};
MDV_BLOCK(Pbqcalls, pbqcalls);

}  // namespace mdveltor
