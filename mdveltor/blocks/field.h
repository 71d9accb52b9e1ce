// Functional form of the force field: term switches, units and factors, the
// vdW form and the force-field name.
#pragma once

#include "mdveltor/blocks/registry.h"
#include "mdveltor/fixed.h"
#include "mdveltor/sizes.h"

namespace mdveltor {

// Index of each potential-energy term in termsw.use.
enum Term : int {
  kBondTerm = 1,
  kAngleTerm,
  kStrbndTerm,
  kUreyTerm,
  kAngangTerm,
  kOpbendTerm,
  kOpdistTerm,
  kImpropTerm,
  kImptorsTerm,
  kTorsionTerm,
  kStrtorTerm,
  kTortorTerm,
  kVdwTerm,
  kChargeTerm,
  kChgdplTerm,
  kDipoleTerm,
  kMpoleTerm,
  kPolarizeTerm,
  kRxnfieldTerm,
  kSolvateTerm,
  kGbsaTerm,
  kMetalTerm,
  kRestraintTerm,
  kExtraTerm
};

// On/off switch of every term (1 on, 0 off), indexed by Term.
struct Termsw {
  Arr1<int, kTermCount> use;
};
MDV_BLOCK(Termsw, termsw);

struct Ffunits {
  double impropunit, imptorunit, torsionunit, strtorunit;
  double ureycubic, ureyquartic, ureyunit;
  double dielectric;
  double chgscale;                   // charge 1-4 scale divisor
  int chg12use, chg13use, chg14use;  // 1 excludes, -1 treats as 1-4
  int neighborgroups, neutralgroups;
  double bondcubic, bondquartic, bondunit;
  FText<8> bondtype;
  double anglecubic, anglequartic, anglepentic, anglesextic, angleunit;
  double strbndunit, angangunit, opbendunit, opdistunit;
  int mm2strbnd;
};
MDV_BLOCK(Ffunits, ffunits);

struct Vdwform {
  double aexpterm, bexpterm, cexpterm;
  double gammahalgren, deltahalgren;
  double vdwscale;              // vdW 1-4 scale divisor
  Arr2<double, 2, 4> gaussfit;  // gaussfit(1 coefficient | 2 exponent, term)
  int ngauss;
  int vdw12use, vdw13use, vdw14use;
  FText<13> vdwtype;
  FText<5> radiustype;
  FText<8> radiussize;
  FText<10> radiusrule;
  FText<10> epsilonrule;
  FText<8> gausstype;
};
MDV_BLOCK(Vdwform, vdwform);

struct Ffname {
  FText<20> forcefield;
};
MDV_BLOCK(Ffname, ffname);

}  // namespace mdveltor
