/*
 * Picks a solvation model from the key lines and fills solvset with the numbers that model needs.
 * ksolv drives it: solvateModel sets the two energy switches and returns the model, then
 * surfaceTables, gbRadius with the STILL steps, or the ACE steps fill the arrays. Later stages
 * read what earlier ones stored in solvset, so radii come before volumes, and volumes before self
 * terms or pair tables. The atom, bond and 1-3 lists must already exist. acepair sits outside the
 * unnamed namespace, so other code can compute a single ACE pair with it.
 */
#include <cmath>
#include <string>
#include <vector>

#include "mdveltor/blocks/atoms.h"
#include "mdveltor/blocks/control.h"
#include "mdveltor/blocks/field.h"
#include "mdveltor/blocks/nonbond.h"
#include "mdveltor/blocks/terms.h"
#include "mdveltor/ffscan.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/nonbondsetup.h"
#include "mdveltor/textutil.h"
#include "mdveltor/units.h"

namespace mdveltor {

namespace {

// Asp and Sasa are the surface-area models; the four after them are the ones that turn on the GBSA
// switch. None means that no SOLVATE line was found.
enum class Model { None, Asp, Sasa, Onion, Still, Hct, Ace };

const char* modelWord(Model m) {
  switch (m) {
    case Model::Asp: return "ASP";
    case Model::Sasa: return "SASA";
    case Model::Onion: return "ONION";
    case Model::Still: return "STILL";
    case Model::Hct: return "HCT";
    case Model::Ace: return "ACE";
    case Model::None: break;
  }
  return "";
}

// substr cuts the length to what is there, so a text shorter than the word compares unequal
// instead of failing. Longer texts match on their beginning, as "STILLX" does for STILL.
bool startsWith(std::string_view text, std::string_view word) { return text.substr(0, word.size()) == word; }

// next goes by reference into wordAt, so a second call with the same variable carries on from the
// position the first one left.
std::string nextWordUpper(const std::string& text, int& next) {
  std::string w = wordAt(text, next, 20);
  upcase(w);
  return w;
}

// The model of the SOLVATE lines (the last one holds); sets switches 20 and 21.
Model solvateModel() {
  Model model = Model::None;
  // Both switches are cleared first, so a run without a SOLVATE line ends with the terms off
  // whatever their state was before.
  termsw.use(kSolvateTerm) = 0;
  termsw.use(kGbsaTerm) = 0;
  for (int i = 1; i <= keytext.nkeylines; ++i) {
    ScanRecord s(keyRecord(i));
    if (!s.is("SOLVATE")) continue;
    termsw.use(kSolvateTerm) = 1;
    // Each SOLVATE line starts again from ASP with the GBSA switch off. A later line therefore
    // fully replaces an earlier one, and a bare SOLVATE or an unknown word selects ASP.
    termsw.use(kGbsaTerm) = 0;
    model = Model::Asp;
    int next = s.next;
    const std::string w = nextWordUpper(s.text, next);
    if (startsWith(w, "ASP")) {
      model = Model::Asp;
    } else if (startsWith(w, "SASA")) {
      model = Model::Sasa;
    } else if (startsWith(w, "GBSA")) {
      termsw.use(kGbsaTerm) = 1;
      model = Model::Still;
      // GBSA may be followed by the name of the variant; without a known one it stays STILL.
      // "SOLVATE GBSA HCT" and "SOLVATE HCT" end in the same state.
      const std::string w2 = nextWordUpper(s.text, next);
      if (startsWith(w2, "ONION"))
        model = Model::Onion;
      else if (startsWith(w2, "STILL"))
        model = Model::Still;
      else if (startsWith(w2, "HCT"))
        model = Model::Hct;
      else if (startsWith(w2, "ACE"))
        model = Model::Ace;
    } else if (startsWith(w, "ONION")) {
      termsw.use(kGbsaTerm) = 1, model = Model::Onion;
    } else if (startsWith(w, "STILL")) {
      termsw.use(kGbsaTerm) = 1, model = Model::Still;
    } else if (startsWith(w, "HCT")) {
      termsw.use(kGbsaTerm) = 1, model = Model::Hct;
    } else if (startsWith(w, "ACE")) {
      termsw.use(kGbsaTerm) = 1, model = Model::Ace;
    }
  }
  return model;
}

// An index outside 1..n yields 0, which matches no real element, so callers can pass a missing
// neighbour as 0.
int element(int i) { return i >= 1 && i <= atomxyz.n ? atprops.atomicnum(i) : 0; }
int nattached(int i) { return links.nattached(i); }
int attached(int k, int i) { return links.attached(k, i); }

bool anyAttached(int i, int atomic) {
  for (int k = 1; k <= nattached(i); ++k)
    if (element(attached(k, i)) == atomic) return true;
  return false;
}

// An oxygen with a single attached atom (a carbonyl or carboxyl oxygen).
bool terminalOxygen(int j) { return element(j) == 8 && nattached(j) == 1; }

bool anyAttachedTerminalOxygen(int i) {
  for (int k = 1; k <= nattached(i); ++k)
    if (terminalOxygen(attached(k, i))) return true;
  return false;
}

// Tells a carboxylate oxygen from a carbonyl one: the partner oxygen of a carboxylate is a 1-3
// neighbour with one attached atom, while in a lone carbonyl there is none.
bool any13TerminalOxygen(int i) {
  for (int k = 1; k <= links.count13(i); ++k)
    if (terminalOxygen(links.list13(k, i))) return true;
  return false;
}

// Radius and surface coefficient of the surface-area models.
void surfaceTables(Model model) {
  Solvset& s = solvset;
  for (int i = 1; i <= atomxyz.n; ++i) {
    const int nb = nattached(i);
    // Elements not listed below, hydrogen among them, keep radius and coefficient zero.
    double r = 0.0, c = 0.0;
    if (model == Model::Asp) {
      switch (element(i)) {
        case 6: r = 1.9, c = 0.004; break;
        case 7:
          r = 1.7, c = -0.113;
          if (nb == 4) c = -0.169;
          break;
        case 8:
          r = 1.4, c = -0.113;
          if (nb == 1 && element(attached(1, i)) == 6 && any13TerminalOxygen(i)) c = -0.166;
          // Tested last, so an oxygen bonded to phosphorus gets -0.14 even if the carboxylate test
          // above has matched.
          if (anyAttached(i, 15)) c = -0.14;
          break;
        case 15: r = 1.9, c = -0.14; break;
        case 16: r = 1.8, c = -0.017; break;
        default: break;
      }
    } else {
      switch (element(i)) {
        case 6:
          r = 2.0, c = 0.008;
          // Three attached atoms mark a trigonal carbon, and an oxygen among them changes both
          // values again. A carbonyl carbon thus passes through 2.0 and 1.75 and ends at 1.55 with
          // 0.427.
          if (nb == 3) {
            r = 1.75, c = -0.008;
            if (anyAttached(i, 8)) r = 1.55, c = 0.427;
          }
          break;
        case 7:
          r = 1.55, c = -0.132;
          if (nb == 4) c = -1.212;
          break;
        case 8:
          r = 1.4, c = 0.0;
          if (nb == 1) {
            c = -0.038;
            if (element(attached(1, i)) == 6 && any13TerminalOxygen(i)) c = -0.77;
          } else if (nb == 2) {
            c = -0.172;
          }
          // The phosphorus test again overrides the values chosen by the number of attached atoms.
          if (anyAttached(i, 15)) c = -0.717;
          break;
        case 15: r = 2.1, c = 0.0; break;
        case 16: r = 2.0, c = -0.021; break;
        case 17: r = 2.0, c = 0.012; break;
        default: break;
      }
    }
    s.solvradius(i) = r;
    s.surfcoef(i) = c;
  }
}

// Generalized-Born radius by element and bonding.
double gbRadius(int i) {
  const int nb = nattached(i);
  switch (element(i)) {
    case 1: {
      const int a = element(attached(1, i));
      // A hydrogen's radius depends on the atom it is bonded to: 1.15 on nitrogen, 1.05 on oxygen,
      // 1.25 otherwise, which includes a hydrogen with no bond.
      if (nb >= 1 && a == 7) return 1.15;
      if (nb >= 1 && a == 8) return 1.05;
      return 1.25;
    }
    case 3: return 1.432;
    case 6: return nb == 3 ? 1.875 : nb == 2 ? 1.825 : 1.9;
    case 7: return nb == 4 ? 1.625 : nb == 1 ? 1.6 : 1.7063;
    case 8: return nb == 1 ? 1.48 : 1.535;
    case 9: return 1.47;
    case 10: return 1.39;
    case 11: return 1.992;
    case 12: return 1.7;
    case 14: return 1.8;
    case 15: return 1.87;
    case 16: return 1.775;
    case 17: return 1.735;
    case 18: return 1.7;
    case 19: return 2.123;
    case 20: return 1.817;
    case 35: return 1.9;
    case 36: return 1.812;
    case 37: return 2.26;
    case 53: return 2.1;
    case 54: return 1.967;
    case 55: return 2.507;
    case 56: return 2.188;
    // A radius of zero marks an element without parameters; stillVolumes then gives that atom no
    // volume.
    default: return 0.0;
  }
}

// Turns the infinity or NaN of a division by zero into zero, so one atom without parameters cannot
// spoil a sum.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Atomic volumes of the STILL model: the sphere less one cap per attached
// atom. An atom without radius has no volume, and a bond without a length
// cuts no cap.
void stillVolumes() {
  Solvset& s = solvset;
  for (int i = 1; i <= atomxyz.n; ++i) {
    const double r = s.solvradius(i);
    double v = 4.1887902047863905 * r * r * r;
    if (r != 0.0) {
      for (int k = 1; k <= nattached(i); ++k) {
        const int j = attached(k, i);
        // A bond number outside 1..kMaxBond gives length zero and is skipped below, since d is a
        // divisor in the cap height.
        const int b = atbonds.atombonds(k, i);
        const double d = b >= 1 && b <= kMaxBond ? 1.01 * bondlst.bondideal(b) : 0.0;
        if (d == 0.0) continue;
        const double rj = s.solvradius(j);
        // h is the height of the cap that sphere j cuts from sphere i. With equal radii it reduces
        // to r - d/2: for r = 1.9 and an ideal length of 1.5, d is 1.515 and h is 1.1425, so the
        // cap takes about 6.23 from a sphere of 28.73.
        const double h = r * (1.0 + (rj * rj - r * r - d * d) / (2.0 * r * d));
        v -= 1.0471975511965976 * h * h * (3.0 * r - h);
      }
    }
    s.solvvolume(i) = finiteOrZero(v);
  }
}

double distance(int i, int j) {
  const double dx = atomxyz.x(i) - atomxyz.x(j);
  const double dy = atomxyz.y(i) - atomxyz.y(j);
  const double dz = atomxyz.z(i) - atomxyz.z(j);
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// STILL self terms; a partner at zero distance adds nothing.
void stillSelf() {
  Solvset& s = solvset;
  for (int i = 1; i <= atomxyz.n; ++i) {
    // The atom's own term comes first. For a radius of 1.9 the divisor is 1.9 - 0.09 + 0.073 =
    // 1.883, giving about -88.17; the neighbours then add positive amounts for positive volumes.
    double g = finiteOrZero(-166.02691 / (s.solvradius(i) + s.radoffset + s.stillp1));
    // Each partner contributes its volume over the fourth power of the distance, so solvvolume
    // must be complete for all atoms before this loop begins. Bonded and 1-3 partners differ only
    // in the factor p.
    auto add = [&](int j, double p) {
      const double r = distance(i, j);
      if (r > 0.0) g += finiteOrZero(p * s.solvvolume(j) / (r * r * r * r));
    };
    for (int k = 1; k <= nattached(i); ++k) add(attached(k, i), s.stillp2);
    for (int k = 1; k <= links.count13(i); ++k) add(links.list13(k, i), s.stillp3);
    s.gbself(i) = g;
  }
}

// ACE radius and volume by element and bonding.
void aceAtom(int i, double& radius, double& volume) {
  const int nb = nattached(i);
  radius = 0.0, volume = 0.0;
  switch (element(i)) {
    case 1: {
      radius = 1.468, volume = 0.0;
      // A hydrogen without a bond gets a = 0, whose element is 0. It fails the nitrogen test
      // before nattached is asked, and ends with the values for a partner other than carbon.
      const int a = nb >= 1 ? attached(1, i) : 0;
      if (element(a) == 7 && nattached(a) == 4)
        radius = 0.6, volume = 0.529;
      else if (element(a) != 6)
        radius = 0.8, volume = 0.31;
      break;
    }
    case 6: {
      radius = 2.49, volume = 0.0;
      // The rounded mass shows how many hydrogens are merged into the carbon: 15 for three, 14 for
      // two, 13 for one. Only a carbon with none of these masses reaches the terminal oxygen test.
      const long long m = nint(atmass.mass(i));
      if (m == 15)
        radius = 2.165, volume = 40.947;
      else if (m == 14)
        radius = 2.235, volume = 35.356;
      else if (m == 13 && nb == 2)
        radius = 2.1, volume = 18.583;
      else if (m == 13)
        radius = 2.365, volume = 12.257;
      else if (anyAttachedTerminalOxygen(i))
        radius = 2.1, volume = 12.403;
      break;
    }
    case 7: {
      radius = 1.6, volume = 17.16;
      if (nb == 4) {
        volume = 15.521;
        // Leaves the switch, so a nitrogen with four attached atoms skips the amide test.
        break;
      }
      int nh = 0;
      bool amide = false;
      for (int k = 1; k <= nb; ++k) {
        const int j = attached(k, i);
        if (element(j) == 1) ++nh;
        // Amide here means bonded to a carbon that carries a terminal oxygen. Such a nitrogen with
        // one hydrogen gets volume 1.708, with two 18.677, and with none 0.0.
        if (element(j) == 6 && anyAttachedTerminalOxygen(j)) amide = true;
      }
      if (amide) {
        if (nh == 0)
          volume = 0.0;
        else if (nh == 1)
          volume = 1.708;
        else if (nh == 2)
          volume = 18.677;
      } else if (nh == 2) {
        volume = 19.336;
      }
      break;
    }
    case 8: {
      radius = 1.6, volume = 17.16;
      if (nb == 1) {
        // If the partner has this oxygen as its only attached atom, the two form a diatomic
        // molecule and get their own volume. Otherwise the 1-3 test separates carboxylate from
        // carbonyl.
        if (nattached(attached(1, i)) == 1)
          volume = 20.545;
        else
          volume = any13TerminalOxygen(i) ? 16.404 : 14.435;
      } else if (nb == 2) {
        volume = element(attached(1, i)) == 1 && element(attached(2, i)) == 1 ? 29.7 : 21.427;
      }
      break;
    }
    case 16: radius = 1.89, volume = 15.196; break;
    case 26: radius = 0.65, volume = 0.411; break;
    default: break;
  }
}

// The ACE class-pair tables. Filling them pair by pair over every ordered
// atom pair (i outer, k inner) leaves in each entry the values of the last
// pair with those classes: the last atom of the first class with the last
// atom of the second (a k = i pair on the diagonal). Only those pairs are
// computed, so the cost grows with the atom count, not its square.
void aceTables() {
  static std::vector<int> lastOfClass;
  // The vector is static to reuse its storage, so it has to be reset on each call; 0 means the
  // class has no atom.
  lastOfClass.assign(kMaxClass + 1, 0);
  for (int i = 1; i <= atomxyz.n; ++i) {
    const int c = atprops.atomclass(i);
    // Later atoms overwrite earlier ones. With classes 3, 7, 3, 7, 7 for atoms 1 to 5, class 3
    // keeps atom 3 and class 7 keeps atom 5, so four pairs are computed.
    if (c >= 1 && c <= kMaxClass) lastOfClass[static_cast<std::size_t>(c)] = i;
  }
  std::vector<int> present;
  for (int c = 1; c <= kMaxClass; ++c)
    if (lastOfClass[static_cast<std::size_t>(c)] != 0) present.push_back(c);
  Solvset& s = solvset;
  for (int ci : present) {
    const int i = lastOfClass[static_cast<std::size_t>(ci)];
    // Both orders are computed because acepair is not symmetric: it uses the volume of k only.
    // Entries of classes without atoms are not written.
    for (int ck : present) {
      const int k = lastOfClass[static_cast<std::size_t>(ck)];
      acepair(i, k, s.acew(ci, ck), s.aces2(ci, ck), s.aceu(ci, ck));
    }
  }
}

}  // namespace

// Computes the three ACE values for atom i with atom k from their radii and the volume of k. The
// results are zeros if a radius or that volume is zero, or if a value comes out non-finite.
void acepair(int i, int k, double& w, double& s2, double& u) {
  w = s2 = u = 0.0;
  const Solvset& s = solvset;
  const double ri = s.solvradius(i), rk = s.solvradius(k), vk = s.solvvolume(k);
  if (ri == 0.0 || rk == 0.0 || vk == 0.0) return;
  double q = ri / rk;
  // The radius ratio has a floor of 1.2. Radii 2.1 and 1.6 give 1.3125, which stays; swapped they
  // give 0.762, which becomes 1.2.
  if (q < 1.2) q = 1.2;
  const double q2 = q * q, q4 = q2 * q2;
  // Without the floor q * rk equals ri, so p is exactly pi/2; it grows above that only when the
  // floor applies.
  const double p = units::kHalfPi * rk * rk * q2 / (ri * ri);
  const double x = 1.0 + p;
  const double y = 1.0 / (1.0 + 2.0 * p);
  const double psy = p * std::sqrt(y);
  const double t = std::atan(psy);
  const double d = psy - t;
  // An atom paired with itself uses a form without the volume of k.
  const double wt =
      k == i ? 0.4244131815783876 * d / (q4 * ri) : 0.10132118364233778 * vk * d / (rk * rk * rk * rk * q4);
  const double e = (3.0 + 2.0 / x - y) * psy - 4.0 * t;
  const double z = e / (3.0 * d * rk * rk * q2);
  const double ut = 0.668167941871473 * ri / (1.0 - 11.136655993663414 * wt * std::pow(z, 1.5) * ri / vk);
  // The three values are stored together or not at all, so a table entry never mixes good numbers
  // with zeros from a failed step.
  if (!std::isfinite(wt) || !std::isfinite(z) || !std::isfinite(ut)) return;
  w = wt;
  s2 = z;
  u = ut;
}

// Sets up the solvation parameters. Without a SOLVATE line it leaves solvmodel blank and the
// arrays untouched.
void ksolv() {
  Solvset& s = solvset;
  s.solvmodel.blank();
  const Model model = solvateModel();
  s.solvmodel.set(modelWord(model));
  if (model == Model::None) return;
  const bool gb = termsw.use(kGbsaTerm) != 0;
  const int n = atomxyz.n;

  if (gb) s.radoffset = -0.09;
  if (model == Model::Still) {
    s.stillp1 = 0.073;
    s.stillp2 = 0.921;
    s.stillp3 = 6.211;
    s.stillp4 = 15.236;
    s.stillp5 = 1.254;
    // The volumes need the ideal bond lengths.
    if (termsw.use(kBondTerm) == 0) kbond();
  }
  if (model == Model::Hct) {
    for (int i = 1; i <= n; ++i) {
      // Elements missing from the switch keep the scale 0.80.
      double f = 0.80;
      switch (element(i)) {
        case 1: f = 0.85; break;
        case 6: f = 0.72; break;
        case 7: f = 0.79; break;
        case 8: f = 0.85; break;
        case 9: f = 0.88; break;
        case 15: f = 0.86; break;
        case 16: f = 0.96; break;
        case 26: f = 0.88; break;
        default: break;
      }
      s.hctscale(i) = f;
    }
  }

  double coef = 0.0;
  // The GB models share one surface coefficient for all atoms; ASP and SASA clear this flag
  // because surfaceTables sets theirs atom by atom.
  bool oneCoef = true;
  switch (model) {
    case Model::Onion: coef = 0.0072; break;
    case Model::Still: coef = 0.0049; break;
    case Model::Hct: coef = 0.0054; break;
    case Model::Ace: coef = 0.003; break;
    default: oneCoef = false; break;
  }
  if (oneCoef)
    for (int i = 1; i <= n; ++i) s.surfcoef(i) = coef;
  if (model == Model::Asp || model == Model::Sasa) surfaceTables(model);

  // ACE is left out because aceAtom writes its own radii below.
  if (gb && model != Model::Ace)
    for (int i = 1; i <= n; ++i) s.solvradius(i) = gbRadius(i);

  if (model == Model::Still) {
    // The volumes read the radii set just above, and the self terms read the volumes, so this
    // order must stay.
    stillVolumes();
    stillSelf();
  }
  if (model == Model::Ace) {
    for (int i = 1; i <= n; ++i) aceAtom(i, s.solvradius(i), s.solvvolume(i));
    // Runs after the loop has finished, because the last atom of each class can lie anywhere in
    // the list and needs its radius and volume.
    aceTables();
  }
}

}  // namespace mdveltor
