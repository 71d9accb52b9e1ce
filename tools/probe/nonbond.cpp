/*
 * Prints the nonbonded and solvation tables as key=value text, reading the engine's shared blocks
 * without changing them. The classes found in the structure are gathered first and limit the van
 * der Waals and ACE lines to pairs that can occur. Per-atom solvation arrays are reduced to sums,
 * while one counter collects non-finite values from those arrays and from the whole ACE tables.
 */
#include "tools/probe/nonbond.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "mdveltor/blocks/all.h"

using namespace mdveltor;

namespace {

// Classes of the structure, ascending.
std::vector<int> presentClasses() {
  // One extra slot lets a class number be its own index; slot 0 stays false.
  std::vector<bool> seen(kMaxClass + 1, false);
  for (int i = 1; i <= atomxyz.n; ++i) {
    const int c = atprops.atomclass(i);
    // A class of 0 or above kMaxClass is skipped, which keeps the index inside the vector.
    if (c >= 1 && c <= kMaxClass) seen[static_cast<std::size_t>(c)] = true;
  }
  std::vector<int> out;
  for (int c = 1; c <= kMaxClass; ++c)
    if (seen[static_cast<std::size_t>(c)]) out.push_back(c);
  return out;
}

void real(const char* key, double v) {
  if (v > -5e-7 && v < 5e-7) v = 0.0;
  std::printf("%s=%.6f\n", key, v);
}

}  // namespace

void printNonbondKeys() {
  const std::vector<int> classes = presentClasses();
  for (std::size_t a = 0; a < classes.size(); ++a) {
    // Starting at a prints each unordered pair once, with itself included: three classes give six
    // lines.
    for (std::size_t b = a; b < classes.size(); ++b) {
      const int i = classes[a], k = classes[b];
      std::printf("vdw.%d.%d=%.4f %.4f %.4f %.4f\n", i, k, vdwpair.radmin(i, k), vdwpair.epsilon(i, k),
                  vdwpair.radmin14(i, k), vdwpair.epsilon14(i, k));
    }
  }
  for (int c : classes) std::printf("zerodepth.%d=%d\n", c, vdwpair.zerodepth(c));
  std::printf("window=%.4f %.4f\n", tapcof.off, tapcof.cut);
  std::printf("replicas=%d\nreplicaneeded=%d\n", cellrep.replicas, pbcbox.replicaneeded);
  real("lr_ce", cutset.ce);
  real("lr_cp", cutset.cp);
  real("lr_ae", cutset.ae);
  real("lr_ap", cutset.ap);

  const Solvset& s = solvset;
  std::printf("solvmodel=%s\n", s.solvmodel.trimmed().c_str());
  double sr = 0, sv = 0, sc = 0, sg = 0, sh = 0;
  long long nonfinite = 0;
  // A non-finite value is counted and still added, so it also spoils its sum; the counter tells
  // how many there were.
  auto take = [&](double v, double& sum) {
    if (!std::isfinite(v)) ++nonfinite;
    sum += v;
  };
  for (int i = 1; i <= atomxyz.n; ++i) {
    take(s.solvradius(i), sr);
    take(s.solvvolume(i), sv);
    take(s.surfcoef(i), sc);
    take(s.gbself(i), sg);
    take(s.hctscale(i), sh);
  }
  // Covers every class pair, present or not, so a bad entry shows up even when no atom uses it.
  for (int i = 1; i <= kMaxClass; ++i)
    for (int k = 1; k <= kMaxClass; ++k) {
      double ignored = 0;
      take(s.acew(i, k), ignored);
      take(s.aces2(i, k), ignored);
      take(s.aceu(i, k), ignored);
    }
  real("sum_solvradius", sr);
  real("sum_solvvolume", sv);
  std::printf("sum_surfcoef=%.8f\n", sc);
  real("sum_gbself", sg);
  real("sum_hctscale", sh);
  real("radoffset", s.radoffset);
  // Both orders are visited, unlike the van der Waals loop, so entries (i,k) and (k,i) appear
  // separately.
  for (std::size_t a = 0; a < classes.size(); ++a)
    for (std::size_t b = 0; b < classes.size(); ++b) {
      const int i = classes[a], k = classes[b];
      // NaN compares unequal to zero, so such an entry is printed too.
      if (s.acew(i, k) != 0.0 || s.aces2(i, k) != 0.0 || s.aceu(i, k) != 0.0)
        std::printf("ace.%d.%d=%.6g %.6g %.6g\n", i, k, s.acew(i, k), s.aces2(i, k), s.aceu(i, k));
    }
  std::printf("solv_nonfinite=%lld\n", nonfinite);
}
