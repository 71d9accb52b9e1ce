/*
 * Turns van der Waals parameters per class into the pair tables of radii and depths, and computes
 * the optional long-range corrections. kvdw runs the steps in a fixed order: key lines change the
 * class values, completeClasses brings them to one convention, combinedTables mixes them for each
 * class pair, and specialPairs overwrites chosen pairs. The corrections come last because they
 * read the finished tables. State is shared through prmvdw, prmvdwpr, vdwpair and cutset, and
 * several steps change it in place.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/box.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/nonbond.h"
#include "mdveltor/blocks/params.h"
#include "mdveltor/blocks/run.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/kshared.h"
#include "mdveltor/nonbondsetup.h"
#include "mdveltor/switch.h"
#include "mdveltor/textutil.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

// Ratio between the distance of the 12-6 minimum and the distance where the energy is zero; a
// sigma of 3.0 becomes about 3.367.
constexpr double kSixthRootOf2 = 1.122462048309373;

bool validClass(int c) { return c >= 1 && c <= kMaxClass; }

// (/," KVDW  --  Only Atom Classes through",I4," are Allowed")
void classLimitMessage() {
  logRecord(rec::Record().br().L(" KVDW  --  Only Atom Classes through").I(kMaxClass, 4).L(" are Allowed"));
}

bool startsWith(std::string_view text, std::string_view word) { return text.substr(0, word.size()) == word; }

// VDW lines: class, radius, well depth, reduction factor.
void vdwLines() {
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("VDW")) continue;
    int c = 0;
    double rad = 0.0, eps = 0.0, red = 0.0;
    rec::freeRead(s.rest(), c, rad, eps, red);
    if (c <= 0) continue;
    // A class above the limit stops the run through abort, while zero or negative classes are
    // dropped without a word.
    if (c > kMaxClass) {
      classLimitMessage();
      msgctl.abort = 1;
      continue;
    }
    if (!header) {
      // (/," Additional van der Waals Parameters :",//,6X,"Class",6X,"Radius",5X,"Epsilon",4X,"Reduction",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional van der Waals Parameters :")
                    .br()
                    .br()
                    .X(6)
                    .L("Class")
                    .X(6)
                    .L("Radius")
                    .X(5)
                    .L("Epsilon")
                    .X(4)
                    .L("Reduction")
                    .br());
      header = true;
    }
    // A depth or reduction of zero keeps the value already stored, so a line cannot reset them to
    // zero. The radius is taken as given, zero included.
    if (eps == 0.0) eps = prmvdw.epsilon(c);
    if (red == 0.0) red = prmvdw.reduction(c);
    prmvdw.radius(c) = rad;
    prmvdw.epsilon(c) = eps;
    prmvdw.reduction(c) = red;
    // Set after the stored depth has been filled in, so the flag reflects the value in effect and
    // not the one on the line.
    vdwpair.zerodepth(c) = eps == 0.0 ? 1 : 0;
    // (4X,I6,1X,2F12.4,F11.3)
    logRecord(rec::Record().X(4).I(c, 6).X(1).F(rad, 12, 4).F(eps, 12, 4).F(red, 11, 3));
  }
}

// VDW14 lines: class, 1-4 radius, 1-4 well depth.
void vdw14Lines() {
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("VDW14")) continue;
    int c = 0;
    double rad = 0.0, eps = 0.0;
    rec::freeRead(s.rest(), c, rad, eps);
    if (c <= 0) continue;
    if (c > kMaxClass) {
      classLimitMessage();
      msgctl.abort = 1;
      continue;
    }
    if (!header) {
      // (/," Additional 1-4 van der Waals"," Parameters :",//,6X,"Class",6X,"Radius",5X,"Epsilon",/)
      logRecord(rec::Record()
                    .br()
                    .L(" Additional 1-4 van der Waals")
                    .L(" Parameters :")
                    .br()
                    .br()
                    .X(6)
                    .L("Class")
                    .X(6)
                    .L("Radius")
                    .X(5)
                    .L("Epsilon")
                    .br());
      header = true;
    }
    if (eps == 0.0) eps = prmvdw.epsilon14(c);
    // A radius of zero stored here is replaced by the normal radius in completeClasses.
    prmvdw.radius14(c) = rad;
    prmvdw.epsilon14(c) = eps;
    // (4X,I6,1X,2F12.4)
    logRecord(rec::Record().X(4).I(c, 6).X(1).F(rad, 12, 4).F(eps, 12, 4));
  }
}

// VDWPR and HBOND lines: two classes, radius sum, well depth. A line missing
// any of the four values is dropped; a pair naming a class outside the
// tables is dropped with the class message (it would index past them).
void pairLines(bool hbond) {
  const char* keyword = hbond ? "HBOND" : "VDWPR";
  // The references select one of two table sets, so both keywords share the same reading, checking
  // and storing code.
  Arr1<FText<6>, kMaxVdwPr>& keys = hbond ? prmvdwpr.hbkey : prmvdwpr.prkey;
  Arr1<double, kMaxVdwPr>& radii = hbond ? prmvdwpr.hbradius : prmvdwpr.prradius;
  Arr1<double, kMaxVdwPr>& depths = hbond ? prmvdwpr.hbepsilon : prmvdwpr.prepsilon;
  bool header = false;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is(keyword)) continue;
    int c1 = 0, c2 = 0;
    double rad = 0.0, eps = 0.0;
    const rec::FreeResult r = rec::freeRead(s.rest(), c1, c2, rad, eps);
    if (!r.complete() || r.count < 4) continue;
    if (!validClass(c1) || !validClass(c2)) {
      classLimitMessage();
      continue;
    }
    if (!header) {
      // (/," Additional van der Waals Parameters for"," Specific Pairs :",//,6X,"Classes",5X,"Radii
      // Sum",3X,"Epsilon",/)
      // (/," Additional van der Waals Hydrogen Bonding"," Parameters :",//, ... the same columns)
      rec::Record h;
      h.br();
      if (hbond)
        h.L(" Additional van der Waals Hydrogen Bonding").L(" Parameters :");
      else
        h.L(" Additional van der Waals Parameters for").L(" Specific Pairs :");
      h.br().br().X(6).L("Classes").X(5).L("Radii Sum").X(3).L("Epsilon").br();
      logRecord(h);
      header = true;
    }
    // (3X,2I4,2X,2F12.4)
    logRecord(rec::Record().X(3).I(c1, 4).I(c2, 4).X(2).F(rad, 12, 4).F(eps, 12, 4));
    if (int e = additionEntry(keys, pairKey(c1, c2))) {
      // The values are stored as read. For VDWPR pairs specialPairs does the sigma conversion and
      // takes the magnitude of the depth.
      radii(e) = rad;
      depths(e) = eps;
    } else {
      logRecord(
          rec::Record()
              .br()
              .L(hbond ? " KVDW  --  Too many Hydrogen Bonding Pair" : " KVDW  --  Too many Special VDW Pair")
              .L(" Parameters"));
      msgctl.abort = 1;
    }
  }
}

// Per-class completion: 1-4 values default to the normal ones, sigma and
// diameter conventions become minimum-energy radii, depths non-negative.
void completeClasses() {
  // The steps work in place, so a second run over the same parameters would scale them again. The
  // 1-4 defaults are copied before the scaling, so they are converted exactly once, like the
  // normal values. With both conventions on, 3.4 becomes 3.816 and then 1.908.
  const bool sigma = vdwform.radiustype.view() == "SIGMA";
  const bool diameter = vdwform.radiussize.view() == "DIAMETER";
  for (int c = 1; c <= kMaxClass; ++c) {
    Prmvdw& p = prmvdw;
    if (p.radius14(c) == 0.0) p.radius14(c) = p.radius(c);
    if (p.epsilon14(c) == 0.0) p.epsilon14(c) = p.epsilon(c);
    if (sigma) {
      p.radius(c) *= kSixthRootOf2;
      p.radius14(c) *= kSixthRootOf2;
    }
    if (diameter) {
      p.radius(c) *= 0.5;
      p.radius14(c) *= 0.5;
    }
    // combineDepth takes square roots of the depths, so they must not be negative from here on.
    p.epsilon(c) = std::fabs(p.epsilon(c));
    p.epsilon14(c) = std::fabs(p.epsilon14(c));
  }
}

enum class RadiusRule { Arithmetic, Geometric, CubicMean };
enum class DepthRule { Arithmetic, Geometric, Harmonic, Hhg };

RadiusRule radiusRule() {
  const std::string_view w = vdwform.radiusrule.view();
  if (startsWith(w, "ARITHMETIC")) return RadiusRule::Arithmetic;
  if (startsWith(w, "GEOMETRIC")) return RadiusRule::Geometric;
  if (startsWith(w, "CUBIC-MEAN")) return RadiusRule::CubicMean;
  // An unknown or blank rule falls back to arithmetic for radii; for depths, depthRule falls back
  // to geometric.
  return RadiusRule::Arithmetic;
}

DepthRule depthRule() {
  const std::string_view w = vdwform.epsilonrule.view();
  if (startsWith(w, "ARITHMETIC")) return DepthRule::Arithmetic;
  if (startsWith(w, "GEOMETRIC")) return DepthRule::Geometric;
  if (startsWith(w, "HARMONIC")) return DepthRule::Harmonic;
  if (startsWith(w, "HHG")) return DepthRule::Hhg;
  return DepthRule::Geometric;
}

// A negative radius is taken by its magnitude, so no rule takes the square
// root of a negative number.
double combineRadius(RadiusRule rule, double ri, double rk) {
  ri = std::fabs(ri);
  rk = std::fabs(rk);
  // Without this test two zero radii would give 0/0 in the cubic-mean rule.
  if (ri == 0.0 && rk == 0.0) return 0.0;
  switch (rule) {
    // Each rule yields the full distance of the pair, not a mean radius. Radii 1.5 and 2.0 give
    // 3.5 arithmetic, about 3.464 geometric and 22.75 / 6.25 = 3.64 cubic-mean.
    case RadiusRule::Arithmetic: return ri + rk;
    case RadiusRule::Geometric: return 2.0 * std::sqrt(ri) * std::sqrt(rk);
    case RadiusRule::CubicMean: return 2.0 * (ri * ri * ri + rk * rk * rk) / (ri * ri + rk * rk);
  }
  return ri + rk;
}

// Mixes two non-negative depths. For 0.1 and 0.4 the rules give 0.25 arithmetic, 0.2 geometric,
// 0.16 harmonic and about 0.178 HHG. If just one depth is zero, the arithmetic rule still gives
// half of the other and the rest give zero.
double combineDepth(DepthRule rule, double ei, double ek) {
  // Two zero depths would divide by zero in the harmonic and HHG rules.
  if (ei == 0.0 && ek == 0.0) return 0.0;
  switch (rule) {
    case DepthRule::Arithmetic: return 0.5 * (ei + ek);
    case DepthRule::Geometric: return std::sqrt(ei) * std::sqrt(ek);
    case DepthRule::Harmonic: return 2.0 * ei * ek / (ei + ek);
    case DepthRule::Hhg: {
      const double s = std::sqrt(ei) + std::sqrt(ek);
      return 4.0 * ei * ek / (s * s);
    }
  }
  return std::sqrt(ei) * std::sqrt(ek);
}

// Fills the tables for all class pairs, whether or not an atom uses them. The class values must
// already be minimum-energy radii and non-negative depths.
void combinedTables() {
  const RadiusRule rr = radiusRule();
  const DepthRule er = depthRule();
  const Prmvdw& p = prmvdw;
  Vdwpair& v = vdwpair;
  for (int i = 1; i <= kMaxClass; ++i) {
    // The rules are symmetric, so k starts at i and each result is written to both halves.
    for (int k = i; k <= kMaxClass; ++k) {
      const double rad = combineRadius(rr, p.radius(i), p.radius(k));
      const double eps = combineDepth(er, p.epsilon(i), p.epsilon(k));
      const double rad14 = combineRadius(rr, p.radius14(i), p.radius14(k));
      const double eps14 = combineDepth(er, p.epsilon14(i), p.epsilon14(k));
      v.radmin(i, k) = v.radmin(k, i) = rad;
      v.epsilon(i, k) = v.epsilon(k, i) = eps;
      v.radmin14(i, k) = v.radmin14(k, i) = rad14;
      v.epsilon14(i, k) = v.epsilon14(k, i) = eps14;
    }
  }
}

// Special pairs override the rule in both orders and in both table sets.
void specialPairs() {
  const bool sigma = vdwform.radiustype.view() == "SIGMA";
  Prmvdwpr& t = prmvdwpr;
  Vdwpair& v = vdwpair;
  // The list ends at the first empty key, so entries have to be stored without gaps.
  for (int e = 1; e <= kMaxVdwPr && !emptyKey(t.prkey(e)); ++e) {
    const std::string_view key = t.prkey(e).view();
    // A key is two class numbers of three characters each.
    const int ia = number(key.substr(0, 3));
    const int ib = number(key.substr(3, 3));
    if (!validClass(ia) || !validClass(ib)) {
      classLimitMessage();
      continue;
    }
    // A class that has only a pair entry gets a tiny radius, so the count in kvdw sees it and
    // leaves the term on. As the combined tables are already built, this does not change its other
    // pairs.
    if (prmvdw.radius(ia) == 0.0) prmvdw.radius(ia) = 0.001;
    if (prmvdw.radius(ib) == 0.0) prmvdw.radius(ib) = 0.001;
    // Converted in place in the parameter table. There is no halving for the diameter convention,
    // because the entry already describes the pair as a whole.
    if (sigma) t.prradius(e) *= kSixthRootOf2;
    const double rad = t.prradius(e);
    const double eps = std::fabs(t.prepsilon(e));
    v.radmin(ia, ib) = v.radmin(ib, ia) = rad;
    v.epsilon(ia, ib) = v.epsilon(ib, ia) = eps;
    v.radmin14(ia, ib) = v.radmin14(ib, ia) = rad;
    v.epsilon14(ia, ib) = v.epsilon14(ib, ia) = eps;
  }
}

// Gaussian fits of the vdW curve, by gaussian type.
void gaussianFit() {
  if (!startsWith(vdwform.vdwtype.view(), "GAUSSIAN")) return;
  struct Fit {
    const char* word;
    int n;
    // Each row is one Gaussian, stored as the two numbers that go to gaussfit(1, k) and
    // gaussfit(2, k); n tells how many rows are used.
    double c[4][2];
  };
  static const Fit fits[] = {
      {"LJ-4",
       4,
       {{846706.7, 19.483929383599527},
        {2713.651, 9.256482463446396},
        {-9.699172, 2.331323262896601},
        {-0.715442, 0.8058719618548087}}},
      {"LJ-2", 2, {{14487.1, 11.404150184702447}, {-5.55338, 1.5438568576991818}}},
      {"MM3-2", 2, {{2438.886, 9.342616}, {-6.197368, 1.564486}}},
      {"MM2-2", 2, {{3423.562, 9.692821}, {-6.50376, 1.585344}}},
      {"IN-PLACE", 2, {{500.0, 6.143}, {-18.831, 2.209}}},
  };
  const std::string_view type = vdwform.gausstype.view();
  for (const Fit& f : fits) {
    // The first entry whose name begins the type wins. If none matches, ngauss and gaussfit stay
    // as they were.
    if (!startsWith(type, f.word)) continue;
    vdwform.ngauss = f.n;
    for (int k = 1; k <= f.n; ++k) {
      vdwform.gaussfit(1, k) = f.c[k - 1][0];
      vdwform.gaussfit(2, k) = f.c[k - 1][1];
    }
    return;
  }
}

// Class of atom i when it indexes the tables, else 0.
int tableClass(int i) {
  const int c = atprops.atomclass(i);
  return validClass(c) ? c : 0;
}

// Water-window long-range correction (LONG-RANGE-VDW).
void waterCorrection() {
  const Cutset& s = cutset;
  const int w = s.longrangeclass;
  const bool fast = mutrange.fastwater != 0;
  // With fast water on, the loop starts at the first fast water atom, so solute atoms add to
  // neither the sum nor the count.
  const int first = fast ? mutrange.fastwateratom : 1;
  double ce = 0.0, cp = 0.0;
  long long count = 0;
  if (validClass(w)) {
    for (int i = std::max(first, 1); i <= atomxyz.n; ++i) {
      const int ci = tableClass(i);
      // The count is taken before the class check, so an atom without a usable class can still be
      // counted though it adds no energy. Fast water counts atoms of class w; otherwise a mass
      // above 2.0 leaves out ordinary hydrogen.
      if (fast ? atprops.atomclass(i) == w : atmass.mass(i) > 2.0) ++count;
      if (ci == 0) continue;
      const double r = vdwpair.radmin(ci, w), e = vdwpair.epsilon(ci, w);
      const double r6 = r * r * r * r * r * r, r12 = r6 * r6;
      // The integrals in cutset hold the distance part, so each atom only supplies the depth and
      // the powers of its pair distance. ce gathers the energy; cp gathers the virial, with the
      // derivative integrals added in the next lines.
      ce -= e * (s.wint12 * r12 - 2.0 * s.wint6 * r6);
      cp -= e * (s.wint12 * r12 - s.wint6 * r6);
      cp += (e / 12.0) * (s.wdint12 * r12 - 2.0 * s.wdint6 * r6);
    }
  }
  // Both totals are written even if the class is not valid; the sums and the count are then zero,
  // and so are the corrections.
  cutset.ce = units::kTwoPi * static_cast<double>(count) * ce;
  cutset.cp = 25.132741228718345 * static_cast<double>(count) * cp;
}

// Anti-taper correction (ANTI-TAPER-VDW), with the soft-core part of the
// mutated atoms.
void antiTaperCorrection() {
  const Cutset& s = cutset;
  const Mutrange& m = mutrange;
  const int a = s.antitaperclass;
  long long count = 0;
  // Counts heavy atoms over the whole system, while the sum below stops before the fast water
  // atoms.
  for (int i = 1; i <= atomxyz.n; ++i)
    if (atmass.mass(i) > 1.9) ++count;
  const int last = m.fastwater != 0 ? m.fastwateratom - 1 : atomxyz.n;
  double ae = 0.0, ap = 0.0, sc = 0.0;
  auto inRange = [&](int r, int i) {
    // A range whose first atom is 0 is not in use and contains no atom.
    return i >= m.rangefirst(r) && i <= m.rangelast(r) && m.rangefirst(r) > 0;
  };
  if (validClass(a)) {
    for (int i = 1; i <= std::min(last, atomxyz.n); ++i) {
      if (atmass.mass(i) <= 1.9) continue;
      const int ci = tableClass(i);
      if (ci == 0) continue;
      const double r = vdwpair.radmin(ci, a), e = vdwpair.epsilon(ci, a);
      const double r6 = r * r * r * r * r * r, r12 = r6 * r6;
      // A mutated atom lies before the third range, in the first or the
      // second; any other atom is treated as unmutated.
      const int state = i >= m.rangefirst(3) ? 0 : inRange(1, i) ? 1 : inRange(2, i) ? 2 : 0;
      // Unmutated atoms use the stored window integrals; mutated ones need a numerical integral of
      // their own because the soft-core shift depends on the state.
      if (state == 0) {
        ae -= e * (s.tint12 * r12 - 2.0 * s.tint6 * r6);
        ap -= e * (s.tint12 * r12 - s.tint6 * r6);
        ap += (e / 12.0) * (s.tdint12 * r12 - 2.0 * s.tdint6 * r6);
      } else if (r6 > 0.0) {
        // This scales x * r^6 to 2 at the minimum distance. Without a shift g is then 1/2 and g *
        // (g - 1) is -0.25, the bottom of the curve.
        const double x = 2.0 / r6;
        const double d = fepset.lam4(state);
        sc -= d * (0.25 * e) * vdwlrint(state, x);
        ap -= d * (0.25 * e) * vdwlrvir(state, x);
      }
    }
  }
  // The soft-core energy is gathered in sc and joined here, while its virial part went straight
  // into ap.
  cutset.ae = units::kTwoPi * static_cast<double>(count) * (ae + sc);
  cutset.ap = 25.132741228718345 * static_cast<double>(count) * ap;
}

// Simpson's rule over the window with 800 steps; the term at the cut-off is
// left out (the switch and its slope vanish there) and at the smoothing
// start the switch is 1 with zero slope.
template <class F>
double windowSimpson(F&& f) {
  const Tapcof& t = tapcof;
  // An empty or reversed window integrates to zero; written this way the test also catches NaN
  // limits.
  if (!(t.cut < t.off)) return 0.0;
  // The factor is 1/800. A window from 8 to 10 gives steps of 0.0025, with the first inner point
  // at 8.0025.
  const double h = (t.off - t.cut) * 0.00125;
  double sum = f(t.cut, 1.0, 0.0);
  for (int i = 1; i < 800; ++i) {
    const double r = t.cut + i * h;
    const double r2 = r * r, r4 = r2 * r2, r6 = r4 * r2;
    const double sw = t.s0 + t.s1 * r2 + t.s2 * r4 + t.s3 * r6;
    const double rdsw = 2.0 * t.s1 * r2 + 4.0 * t.s2 * r4 + 6.0 * t.s3 * r6;  // r dS/dr
    // Odd points weigh 4 and even ones 2; the inner points run from 1 to 799, so both ends of the
    // sum carry 4 next to them.
    sum += (i % 2 == 1 ? 4.0 : 2.0) * f(r, sw, rdsw);
  }
  return sum * h / 3.0;
}

}  // namespace

// Integrates the switched soft-core energy over the window, without the depth factor, which the
// caller applies. With a shift above zero g stays finite even at very small r.
double vdwlrint(int state, double x) {
  const double shift = fepset.aomlam2(state);
  return windowSimpson([&](double r, double sw, double) {
    const double r2 = r * r, r6 = r2 * r2 * r2;
    const double g = 1.0 / (x * r6 + shift);
    return r2 * sw * g * (g - 1.0);
  });
}

// The integrand is r^2 times r d/dr of the energy shape in vdwlrint. Since r dg/dr is -6 x r^6
// g^2, the slope of g * (g - 1) gives the first part, weighted with the switch; the second part is
// the slope of the switch itself.
double vdwlrvir(int state, double x) {
  const double shift = fepset.aomlam2(state);
  return windowSimpson([&](double r, double sw, double rdsw) {
    const double r2 = r * r, r6 = r2 * r2 * r2;
    const double g = 1.0 / (x * r6 + shift);
    return r2 * (6.0 * x * r6 * g * g * (1.0 - 2.0 * g) * sw + rdsw * g * (g - 1.0));
  });
}

void kvdw() {
  vdwLines();
  vdw14Lines();
  pairLines(false);
  pairLines(true);
  completeClasses();
  combinedTables();
  specialPairs();
  gaussianFit();

  // Counts atoms whose class has a radius, after specialPairs may have raised zero radii. With
  // none, the whole term is switched off.
  int withRadius = 0;
  for (int i = 1; i <= atomxyz.n; ++i) {
    const int c = tableClass(i);
    if (c != 0 && prmvdw.radius(c) != 0.0) ++withRadius;
  }
  if (withRadius == 0) termsw.use(kVdwTerm) = 0;

  // Called ahead of the corrections, since windowSimpson reads its window and switch coefficients
  // from tapcof.
  switch_("CHARGE");

  if (cutset.longrangevdw != 0) waterCorrection();
  if (cutset.antitapervdw != 0) antiTaperCorrection();
}

}  // namespace mdveltor
