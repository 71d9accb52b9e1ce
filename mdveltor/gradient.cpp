// The energy and gradient driver: clears the shared energy blocks, calls
// every switched-on term in a fixed order and sums their components.
#include <cstddef>
#include <cstring>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/eterms.h"
#include "mdveltor/fatal.h"
#include "mdveltor/periodic.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

inline unsigned arrayBit(int array) { return 1u << array; }

}  // namespace

void gradient(double& energy, GradArr& derivs) {
  const int n = atomxyz.n;
  const std::size_t len = n > 0 ? 3 * static_cast<std::size_t>(n) : 0;

  // Everything a term adds to belongs to this evaluation only. Each term
  // assigns its own gradient arrays (clears them before adding), so the
  // arrays are not cleared here; see the sum below.
  for (int s = 1; s <= kEnergySlots; ++s) eparts.e(s) = 0;
  for (int j = 1; j <= 3; ++j) {
    virtens.vir(j) = 0;
    virtens.virmol(j) = 0;
  }
  interen.einter = 0;
  fepset.hlambda = 0;
  fepset.hminus = 0;
  fepset.hplus = 0;
  fepset.dhdlchg = 0;
  fepset.dhdlvdw = 0;

  if (pbcbox.usebounds != 0) bounds();

  // The arrays this evaluation writes. A term with nothing to evaluate (an
  // empty list) is not called: it would only clear its slot and array.
  // gparts.written takes them at once, so that it also covers what was
  // written before a term ends the evaluation with a fatal error.
  const unsigned before = gparts.written;
  unsigned live = 0;
  auto run = [&](void (*term)(), unsigned arrays) {
    live |= arrays;
    gparts.written |= arrays;
    term();
  };
  const Arr1<int, kTermCount>& use = termsw.use;
  if (use(kBondTerm) != 0 && bondlst.nbonds > 0) run(ebond1, arrayBit(kGradBond));
  if (use(kAngleTerm) != 0 && anglst.nangles > 0) run(eangle1, arrayBit(kGradAngle));
  if (use(kUreyTerm) != 0 && ureylst.nurey > 0) run(eurey1, arrayBit(kGradUrey));
  if (use(kImpropTerm) != 0 && imprlst.nimpr > 0) run(eimprop1, arrayBit(kGradImprop));
  if (use(kImptorsTerm) != 0 && itorlst.nitors > 0) run(eimptor1, arrayBit(kGradImptor));
  if (use(kTorsionTerm) != 0 && torslst.ntorsions > 0) run(etors1, arrayBit(kGradTors));

  if (!(vdwform.vdwtype == "LENNARD-JONES")) {
    logEmpty();
    logLine(" Not configured for non-LJ vdw terms");
    fatal();
  }

  // The pair terms run whatever the vdW and charge switches say.
  const unsigned pairArrays = arrayBit(kGradPair1) | arrayBit(kGradPair2) | arrayBit(kGradPair3);
  if (fepset.fepmode == 0) {
    if (use(kGbsaTerm) != 0)
      run(esolv1, pairArrays | arrayBit(kGradSolv));
    else
      run(enbn1, arrayBit(kGradPair3));
  } else {
    run(enbn1mut, pairArrays);
    if (use(kGbsaTerm) != 0) run(esolv_old, arrayBit(kGradSolv));
  }

  if (use(kExtraTerm) != 0) run(extra1, arrayBit(kGradExtra));
  if (fepset.springmutate != 0) {
    // The spring adds to the extra term's array, which only the extra term
    // clears.
    if ((live & arrayBit(kGradExtra)) == 0 && len > 0)
      std::memset(gparts.g(kGradExtra).data(), 0, sizeof(double) * len);
    run(mspring1, arrayBit(kGradExtra));
  }
  const Rstlist& rs = rstlist;
  if (use(kRestraintTerm) != 0 &&
      (rs.nposrest > 0 || rs.ndistrest > 0 || rs.ndihrest > 0 || rs.usebasin != 0 || rs.usewall != 0))
    run(egeom1, arrayBit(kGradGeom));

  double e = 0;
  for (int s = 1; s <= kEnergySlots; ++s) e += eparts.e(s);
  energy = e;

  // The evaluation the run set-up makes before the first step.
  if (mdctl.currentstep <= 0)
    logRecord(rec::Record().L("Solv: ").F(eparts.e(kSlotExtra), 13, 4).L(" Total: ").F(e, 13, 4));

  const double factor = mcanpar.on != 0 ? mcanon1(e) : 1.0;

  // An array an earlier evaluation wrote and this one did not is cleared,
  // so that after every evaluation the arrays of the terms left out are
  // zero, as they would be had every array been cleared at the start.
  const unsigned stale = before & ~live;
  for (int t = 1; t <= kGradArrays; ++t)
    if ((stale & arrayBit(t)) != 0 && len > 0) std::memset(gparts.g(t).data(), 0, sizeof(double) * len);
  gparts.written = live;

  // The sum of the arrays in ascending order, over the written ones only:
  // an array of zeros changes a sum only by turning -0.0 into +0.0, which
  // adding 0.0 once at the end does as well (adding -0.0 changes nothing).
  const double* src[kGradArrays];
  int m = 0;
  for (int t = 1; t <= kGradArrays; ++t)
    if ((live & arrayBit(t)) != 0) src[m++] = gparts.g(t).data();
  const double zero = m < kGradArrays ? 0.0 : -0.0;
  double* d = derivs.data();
  if (len == 0) return;
  if (m == 0) {
    for (std::size_t k = 0; k < len; ++k) d[k] = (0.0 + zero) * factor;
    return;
  }
  if (m == 1) {
    const double* g = src[0];
    for (std::size_t k = 0; k < len; ++k) d[k] = (g[k] + zero) * factor;
    return;
  }
  // Piece by piece, so that a piece of the sum stays in the first-level
  // cache while every array is added to it; within a piece the arrays are
  // added in the same order, so the bits are those of whole-array passes.
  constexpr std::size_t kPiece = 128;
  for (std::size_t k0 = 0; k0 < len; k0 += kPiece) {
    const std::size_t k1 = len - k0 < kPiece ? len : k0 + kPiece;
    std::memcpy(d + k0, src[0] + k0, sizeof(double) * (k1 - k0));
    for (int j = 1; j + 1 < m; ++j) {
      const double* g = src[j];
      for (std::size_t k = k0; k < k1; ++k) d[k] += g[k];
    }
    const double* g = src[m - 1];
    for (std::size_t k = k0; k < k1; ++k) d[k] = (d[k] + g[k] + zero) * factor;
  }
}

}  // namespace mdveltor
