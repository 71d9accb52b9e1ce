// Small systems for the pair-kernel tests, built straight into the shared
// blocks (no parameter file): chains of five carbons capped by a hydrogen at
// each end and three-site waters, placed at random in a box, with a naive
// all-pairs reference of the plain nonbonded energy.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_test.h"
#include "fd_test.h"
#include "mdveltor/blocks/all.h"
#include "mdveltor/blocks/energy.h"
#include "mdveltor/switch.h"
#include "mdveltor/topology.h"
#include "mdveltor/unitcell.h"

namespace mdveltor::pairs {

// Builds small random systems of chains and waters, copies them into the shared blocks and
// computes a slow, direct nonbonded energy from those blocks. randomSystem() returns a System that
// holds no block state; load() writes its atoms, bonds, parameters and cut-offs into the blocks,
// and setBox() sets up the periodic box. naivePlain() takes no arguments and reads the blocks
// alone, so load() and the box setup must come first, and so must load() before setMolrel(). Atom
// and molecule numbers count from 1 in the blocks and in bonds, while the vectors of System count
// from 0.
struct Atom {
  double x, y, z;
  int cls;  // 1 carbon, 2 hydrogen, 3 oxygen
  double q;
  double mass;
};

struct System {
  std::vector<Atom> atoms;                 // 0-based; atom i+1
  std::vector<std::pair<int, int>> bonds;  // 1-based atom numbers
  std::vector<int> mol;                    // 0-based; molecule of atom i+1
};

// A rotation of the molecule frame from three angles.
inline void rotate(double a, double b, double c, double& x, double& y, double& z) {
  // Three turns in sequence, about z by a, about x by b and about y by c. Each uses the
  // coordinates left by the one before, so the order matters; y is final after the second turn
  // because the third leaves it alone.
  double x1 = x * std::cos(a) - y * std::sin(a), y1 = x * std::sin(a) + y * std::cos(a);
  double y2 = y1 * std::cos(b) - z * std::sin(b), z2 = y1 * std::sin(b) + z * std::cos(b);
  double x3 = x1 * std::cos(c) + z2 * std::sin(c), z3 = -x1 * std::sin(c) + z2 * std::cos(c);
  x = x3;
  y = y2;
  z = z3;
}

inline void addMolecule(System& s, std::vector<Atom> local, const std::vector<std::pair<int, int>>& bonds,
                        double cx, double cy, double cz, fd::Jitter& r) {
  // Taken before any atom is appended: local bond numbers start at 1, so with 7 atoms present the
  // local bond 1-2 becomes 8-9.
  const int base = static_cast<int>(s.atoms.size());
  const int m = s.mol.empty() ? 1 : s.mol.back() + 1;
  // One set of angles serves the whole molecule, which keeps it rigid. The turn is about the local
  // origin, which then lands on the given centre.
  const double a = 3.0 * r.next(), b = 3.0 * r.next(), c = 3.0 * r.next();
  for (Atom at : local) {
    rotate(a, b, c, at.x, at.y, at.z);
    at.x += cx;
    at.y += cy;
    at.z += cz;
    s.atoms.push_back(at);
    s.mol.push_back(m);
  }
  for (auto [i, k] : bonds) s.bonds.emplace_back(base + i, base + k);
}

// nchain chains and nwater waters at random centres in a cube of side box,
// molecule centres at least `gap` apart (minimum image in the cube).
inline System randomSystem(int nchain, int nwater, double box, double gap, std::uint64_t seed) {
  System s;
  // Centres and orientations draw from this one stream, so a seed fixes the whole system, and one
  // extra draw anywhere changes every later molecule.
  fd::Jitter r(seed);
  std::vector<std::array<double, 3>> centres;
  // Draws a centre until it is at least gap from the accepted ones. After 10000 draws the last one
  // is taken as it is, so a crowded box ends the loop instead of hanging it.
  auto place = [&](std::array<double, 3>& c) {
    for (int tries = 0; tries < 10000; ++tries) {
      c = {0.5 * box * (1 + r.next()), 0.5 * box * (1 + r.next()), 0.5 * box * (1 + r.next())};
      bool ok = true;
      for (const auto& o : centres) {
        double d2 = 0;
        for (int j = 0; j < 3; ++j) {
          double d = c[j] - o[j];
          // Nearest image along one axis: in a box of 20 a difference of 19 rounds to one box
          // length and becomes -1.
          d -= box * std::round(d / box);
          d2 += d * d;
        }
        ok = ok && d2 >= gap * gap;
      }
      if (ok) break;
    }
    centres.push_back(c);
  };
  // A zigzag of carbons about 1.51 apart, centred on the origin. With its two hydrogens the chain
  // carries a net charge of -0.27, whereas the water below sums to zero.
  std::vector<Atom> chain;
  for (int j = 0; j < 5; ++j)
    chain.push_back(
        {1.26 * (j - 2), (j % 2 == 0 ? 0.42 : -0.42), 0.0, 1, j == 0 || j == 4 ? -0.18 : -0.06, 12.011});
  chain.push_back({-3.6, 0.9, 0.3, 2, 0.12, 1.008});
  chain.push_back({3.6, 0.9, -0.3, 2, 0.15, 1.008});
  const std::vector<std::pair<int, int>> chainBonds = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 6}, {5, 7}};
  const std::vector<Atom> water = {{0.0, 0.0, 0.0, 3, -0.8, 15.999},
                                   {0.9572, 0.0, 0.0, 2, 0.4, 1.008},
                                   {-0.24, 0.9266, 0.0, 2, 0.4, 1.008}};
  const std::vector<std::pair<int, int>> waterBonds = {{1, 2}, {1, 3}};
  // Molecules closer than 2.4 to an atom already placed are placed again.
  auto clash = [&](std::size_t from) {
    for (std::size_t a = from; a < s.atoms.size(); ++a)
      for (std::size_t b = 0; b < from; ++b) {
        double d[3] = {s.atoms[a].x - s.atoms[b].x, s.atoms[a].y - s.atoms[b].y, s.atoms[a].z - s.atoms[b].z};
        double d2 = 0;
        for (double& x : d) {
          x -= box * std::round(x / box);
          d2 += x * x;
        }
        if (d2 < 2.4 * 2.4) return true;
      }
    return false;
  };
  for (int c = 0; c < nchain + nwater; ++c) {
    const std::size_t from = s.atoms.size();
    for (int tries = 0; tries < 200; ++tries) {
      // Each try starts by cutting the system back to its state before this molecule, which
      // removes the atoms of a rejected try.
      s.atoms.resize(from);
      s.mol.resize(from);
      // Chains come first with 6 bonds each, then waters with 2. With nchain = 2 and c = 3 the
      // bonds to keep are 6 * 2 + 2 * 1 = 14.
      s.bonds.resize(static_cast<std::size_t>(c < nchain ? 6 * c : 6 * nchain + 2 * (c - nchain)));
      std::array<double, 3> ctr{};
      place(ctr);
      // place() has already stored the centre; it is taken out again and put back only on
      // acceptance, so that rejected tries do not block space for later ones.
      centres.pop_back();
      if (c < nchain)
        addMolecule(s, chain, chainBonds, ctr[0], ctr[1], ctr[2], r);
      else
        addMolecule(s, water, waterBonds, ctr[0], ctr[1], ctr[2], r);
      if (!clash(from)) {
        centres.push_back(ctr);
        break;
      }
    }
  }
  return s;
}

// The box as keyfile lines would give it ("" for none).
inline void setBox(const std::vector<std::string>& keys) {
  keytext.nkeylines = 0;
  for (const std::string& l : keys) keytext.keylines(++keytext.nkeylines).set(l);
  unitcell();
  lattice();
}

// Fills every block the pair kernels read. neutral: each capping hydrogen
// takes the atom it is bonded to as its cut-off site (as NEUTRAL-GROUPS
// does), and so does every water hydrogen.
inline void load(const System& s, bool neutral, double off, double cut) {
  const int n = static_cast<int>(s.atoms.size());
  atomxyz.n = n;
  for (int i = 1; i <= n; ++i) {
    const Atom& a = s.atoms[static_cast<std::size_t>(i - 1)];
    atomxyz.x(i) = a.x;
    atomxyz.y(i) = a.y;
    atomxyz.z(i) = a.z;
    atprops.atomclass(i) = a.cls;
    atmass.mass(i) = a.mass;
    chglist.charge(i) = a.q;
    chglist.atomsite(i) = i;
    chglist.siteatom(i) = i;
    chglist.cutsite(i) = i;
    links.nattached(i) = 0;
    actlist.activeflag(i) = 1;
  }
  chglist.nsites = n;
  actlist.nactive = n;
  // Each bond is entered from both ends. The counts were zeroed in the loop above, so a second
  // load() does not append to old lists.
  for (auto [i, k] : s.bonds) {
    links.attached(++links.nattached(i), i) = k;
    links.attached(++links.nattached(k), k) = i;
  }
  // Puts each neighbour list in ascending order whatever the order of the bonds. This comes before
  // attach() and molecule(), which follow once the lists are complete.
  for (int i = 1; i <= n; ++i) std::sort(links.attached.col(i), links.attached.col(i) + links.nattached(i));
  attach();
  molecule();
  if (neutral)
    for (int i = 1; i <= n; ++i)
      if (links.nattached(i) == 1) chglist.cutsite(i) = links.attached(1, i);

  // Classes 1..3: R-min halves and well depths, different 1-4 values.
  const double rh[3] = {1.9, 1.3, 1.75}, ep[3] = {0.1, 0.03, 0.15};
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) {
      // For classes 1 and 2 the R-min is 1.9 + 1.3 = 3.2, and 2.88 for a 1-4 pair. Both index
      // orders are filled, so a lookup need not sort the classes.
      vdwpair.radmin(a, b) = rh[a - 1] + rh[b - 1];
      vdwpair.epsilon(a, b) = std::sqrt(ep[a - 1] * ep[b - 1]);
      vdwpair.radmin14(a, b) = 0.9 * vdwpair.radmin(a, b);
      vdwpair.epsilon14(a, b) = 0.5 * vdwpair.epsilon(a, b);
    }
  ffunits.dielectric = 1.5;
  ffunits.chgscale = 2.0;
  // As naivePlain() reads these flags, 1 leaves the pair out and -1 divides its charge term by
  // chgscale and its well depth by vdwscale.
  ffunits.chg12use = 1;
  ffunits.chg13use = 1;
  ffunits.chg14use = -1;
  vdwform.vdwscale = 4.0;
  vdwform.vdwtype.set("LENNARD-JONES");
  // Every kind of interaction gets the same window, which lets naivePlain() use the CHARGE taper
  // for the Lennard-Jones term too.
  cutset.vdwcutoff = cutset.chgcutoff = cutset.dplcutoff = cutset.mpolecutoff = off;
  cutset.ewaldcutoff = off;
  cutset.vdwtaper = cutset.chgtaper = cutset.dpltaper = cutset.mpoletaper = cut;
  cutset.watercutoff = cutset.watertaper = 0.0;
}

// Molecule mass-centre offsets, as bounds() leaves them (no wrapping).
inline void setMolrel() {
  const int n = atomxyz.n;
  // Indexed by molecule number from 1. There are at most n molecules, so n + 1 entries suffice.
  std::vector<double> cx(static_cast<std::size_t>(n) + 1), cy(cx), cz(cx), m(cx);
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(molinfo.atommol(i));
    cx[k] += atmass.mass(i) * atomxyz.x(i);
    cy[k] += atmass.mass(i) * atomxyz.y(i);
    cz[k] += atmass.mass(i) * atomxyz.z(i);
    m[k] += atmass.mass(i);
  }
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(molinfo.atommol(i));
    molrel.xrel(i) = atomxyz.x(i) - cx[k] / m[k];
    molrel.yrel(i) = atomxyz.y(i) - cy[k] / m[k];
    molrel.zrel(i) = atomxyz.z(i) - cz[k] / m[k];
  }
}

// Shortest image of d over the lattice translations -3..3 of the box.
inline void bruteImage(double& dx, double& dy, double& dz) {
  if (pbcbox.use_image == 0) return;
  const Pbcbox& p = pbcbox;
  if (p.orthogonal != 0) {
    dx -= p.aaxis * std::round(dx / p.aaxis);
    dy -= p.baxis * std::round(dy / p.baxis);
    dz -= p.caxis * std::round(dz / p.caxis);
    return;
  }
  double A[3], B[3], C[3];
  if (p.orthogonal != 0 || p.octahedron != 0) {
    A[0] = p.aaxis;
    A[1] = 0;
    A[2] = 0;
    B[0] = 0;
    B[1] = p.baxis;
    B[2] = 0;
    C[0] = 0;
    C[1] = 0;
    C[2] = p.caxis;
  } else {
    // Cell vectors of a skewed box: A lies along x and B in the xy plane, so a gamma of 60 degrees
    // and a b of 10 give B = (5, 8.66, 0).
    A[0] = p.aaxis;
    A[1] = 0;
    A[2] = 0;
    B[0] = p.baxis * p.gammacos;
    B[1] = p.baxis * p.gammasin;
    B[2] = 0;
    C[0] = p.caxis * p.betacos;
    C[1] = p.caxis * p.betaterm;
    C[2] = p.caxis * p.gammaterm;
  }
  double best = 1e300, bx = dx, by = dy, bz = dz;
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j)
      for (int k = -3; k <= 3; ++k) {
        // Every candidate starts from the unshifted input; dx, dy and dz are overwritten only
        // after the search, or the shifts would pile up.
        const double x = dx + i * A[0] + j * B[0] + k * C[0];
        const double y = dy + i * A[1] + j * B[1] + k * C[1];
        const double z = dz + i * A[2] + j * B[2] + k * C[2];
        const double r2 = x * x + y * y + z * z;
        if (r2 < best) {
          best = r2;
          bx = x;
          by = y;
          bz = z;
        }
      }
  dx = bx;
  dy = by;
  dz = bz;
}

// Bond-path distance (1, 2, 3 or 0 for farther or unconnected) of every
// atom pair, from the attached lists, by breadth-first search.
inline std::vector<std::vector<int>> bondDistances() {
  const int n = atomxyz.n;
  std::vector<std::vector<int>> dist(static_cast<std::size_t>(n) + 1,
                                     std::vector<int>(static_cast<std::size_t>(n) + 1, 0));
  for (int i = 1; i <= n; ++i) {
    // A level of -1 marks an atom not yet reached. The first visit comes by the shortest path, so
    // in a ring the smaller distance stands.
    std::vector<int> level(static_cast<std::size_t>(n) + 1, -1), front{i};
    level[static_cast<std::size_t>(i)] = 0;
    for (int d = 1; d <= 3; ++d) {
      std::vector<int> next;
      for (int a : front)
        for (int j = 1; j <= links.nattached(a); ++j) {
          const int b = links.attached(j, a);
          if (level[static_cast<std::size_t>(b)] >= 0) continue;
          level[static_cast<std::size_t>(b)] = d;
          dist[static_cast<std::size_t>(i)][static_cast<std::size_t>(b)] = d;
          next.push_back(b);
        }
      front = next;
    }
  }
  return dist;
}

// einter is the share of evdw + echg between different molecules, not a further energy to add to
// them.
struct Reference {
  double evdw = 0, echg = 0, einter = 0;
};

// The plain nonbonded energy pair by pair, written from the definition:
// exclusions by bond-path distance, cut-off and taper by the cut-off sites'
// shortest image, energies by the atoms' distance carrying that image.
inline Reference naivePlain() {
  // Must run before the coefficients in tapcof are read below, since they depend on the current
  // cut-offs.
  switch_("CHARGE");
  const Tapcof& w = tapcof;
  const int n = atomxyz.n;
  const auto dist = bondDistances();
  const double f = 332.05382 / ffunits.dielectric;
  // The inverse of the window's midpoint: with off 10 and cut 8 it is 1/9, so the shifted charge
  // energy passes through zero at r = 9.
  const double shift = 2.0 / (w.off + w.cut);
  Reference out;
  for (int i = 1; i < n; ++i)
    for (int k = i + 1; k <= n; ++k) {
      const int b = dist[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      const int use = b == 1 ? ffunits.chg12use : b == 2 ? ffunits.chg13use : b == 3 ? ffunits.chg14use : 0;
      if (use == 1) continue;
      const bool p14 = use == -1;
      const int s = chglist.cutsite(i), t = chglist.cutsite(k);
      const double d0x = atomxyz.x(s) - atomxyz.x(t), d0y = atomxyz.y(s) - atomxyz.y(t),
                   d0z = atomxyz.z(s) - atomxyz.z(t);
      double dx = d0x, dy = d0y, dz = d0z;
      bruteImage(dx, dy, dz);
      const double R2 = dx * dx + dy * dy + dz * dz;
      if (R2 > w.off * w.off) continue;
      // dx - d0x is the lattice shift chosen for the sites. In a box of 20, sites 19 apart move to
      // -1, and atoms 18.5 apart take the same -20 to reach -1.5. Imaging the atoms on their own
      // could split a group between two images.
      const double vx = atomxyz.x(i) - atomxyz.x(k) + dx - d0x;
      const double vy = atomxyz.y(i) - atomxyz.y(k) + dy - d0y;
      const double vz = atomxyz.z(i) - atomxyz.z(k) + dz - d0z;
      const double r = std::sqrt(vx * vx + vy * vy + vz * vz);
      const int ci = atprops.atomclass(i), ck = atprops.atomclass(k);
      const double rm = p14 ? vdwpair.radmin14(ci, ck) : vdwpair.radmin(ci, ck);
      const double ep = p14 ? vdwpair.epsilon14(ci, ck) / vdwform.vdwscale : vdwpair.epsilon(ci, ck);
      const double e = f * chglist.charge(i) * chglist.charge(k) / (p14 ? ffunits.chgscale : 1.0);
      double ev = ep * (std::pow(rm / r, 12) - 2 * std::pow(rm / r, 6));
      double ec = e * (1 / r - shift);
      if (R2 > w.cut * w.cut) {
        // The taper runs on the site distance R while the energies use r, so all atom pairs
        // sharing two sites are scaled alike.
        const double R = std::sqrt(R2);
        const double T = w.c0 + w.c1 * R + w.c2 * std::pow(R, 2) + w.c3 * std::pow(R, 3) +
                         w.c4 * std::pow(R, 4) + w.c5 * std::pow(R, 5);
        const double P = w.f0 + w.f1 * R + w.f2 * std::pow(R, 2) + w.f3 * std::pow(R, 3) +
                         w.f4 * std::pow(R, 4) + w.f5 * std::pow(R, 5) + w.f6 * std::pow(R, 6) +
                         w.f7 * std::pow(R, 7);
        ev *= T;
        // P multiplies the bare charge product e, not the shifted energy, so it is added after ec
        // has been scaled by T.
        ec = ec * T + P * e;
      }
      out.evdw += ev;
      out.echg += ec;
      if (molinfo.atommol(i) != molinfo.atommol(k)) out.einter += ev + ec;
    }
  return out;
}

}  // namespace mdveltor::pairs
