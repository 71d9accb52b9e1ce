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

void gradient(double& energy, GradArr& derivs) {
  const int n = atomxyz.n;
  const std::size_t len = n > 0 ? 3 * static_cast<std::size_t>(n) : 0;

  // Everything a term adds to belongs to this evaluation only.
  for (int s = 1; s <= kEnergySlots; ++s) eparts.e(s) = 0;
  for (int t = 1; t <= kGradArrays; ++t)
    if (len > 0) std::memset(gparts.g(t).data(), 0, sizeof(double) * len);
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

  const Arr1<int, kTermCount>& use = termsw.use;
  if (use(kBondTerm) != 0) ebond1();
  if (use(kAngleTerm) != 0) eangle1();
  if (use(kUreyTerm) != 0) eurey1();
  if (use(kImpropTerm) != 0) eimprop1();
  if (use(kImptorsTerm) != 0) eimptor1();
  if (use(kTorsionTerm) != 0) etors1();

  if (!(vdwform.vdwtype == "LENNARD-JONES")) {
    logEmpty();
    logLine(" Not configured for non-LJ vdw terms");
    fatal();
  }

  // The pair terms run whatever the vdW and charge switches say.
  if (fepset.fepmode == 0) {
    if (use(kGbsaTerm) != 0)
      esolv1();
    else
      enbn1();
  } else {
    enbn1mut();
    if (use(kGbsaTerm) != 0) esolv_old();
  }

  if (use(kExtraTerm) != 0) extra1();
  if (fepset.springmutate != 0) mspring1();
  if (use(kRestraintTerm) != 0) egeom1();

  double e = 0;
  for (int s = 1; s <= kEnergySlots; ++s) e += eparts.e(s);
  energy = e;

  // The evaluation the run set-up makes before the first step.
  if (mdctl.currentstep <= 0)
    logRecord(rec::Record().L("Solv: ").F(eparts.e(kSlotExtra), 13, 4).L(" Total: ").F(e, 13, 4));

  const double factor = mcanpar.on != 0 ? mcanon1(e) : 1.0;

  double* d = derivs.data();
  if (len > 0) std::memcpy(d, gparts.g(1).data(), sizeof(double) * len);
  for (int t = 2; t <= kGradArrays; ++t) {
    const double* g = gparts.g(t).data();
    for (std::size_t k = 0; k < len; ++k) d[k] += g[k];
  }
  if (factor != 1.0)
    for (std::size_t k = 0; k < len; ++k) d[k] *= factor;
}

}  // namespace mdveltor
