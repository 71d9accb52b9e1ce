// Box keywords and cell shape.
#include "mdveltor/unitcell.h"

#include <algorithm>
#include <cmath>

#include "mdveltor/blocks/box.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/textutil.h"
#include "mdveltor/units.h"
#include "platform/recordfmt.h"

namespace mdveltor {

// Turns the box keywords into a complete cell in the shared pbcbox block and ends the run when the
// angles span no volume. unitcell() clears the block, reads the keywords, fills the gaps,
// classifies the shape and only then tests the octahedron request, because that test needs the
// filled lengths and the orthogonal flag.
bool cellAnglesValid(double alpha, double beta, double gamma) {
  // The cell volume is a b c times the square root of this; angles that make
  // it vanish or negative describe no cell.
  const double ca = std::cos(alpha * units::kRadiansPerDegree),
               cb = std::cos(beta * units::kRadiansPerDegree),
               cg = std::cos(gamma * units::kRadiansPerDegree);
  // Three angles of 120 degrees lie flat: 1 - 0.75 - 0.25 = 0. The small threshold below also
  // rejects such a cell when rounding leaves a tiny positive rest.
  const double shape = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  return shape > 1.0e-12 && std::sin(gamma * units::kRadiansPerDegree) > 1.0e-6;
}

void unitcell() {
  Pbcbox& p = pbcbox;
  p.usebounds = 0;
  p.use_image = 0;
  p.replicaneeded = 0;
  p.aaxis = p.baxis = p.caxis = 0.0;
  p.alpha = p.beta = p.gamma = 0.0;
  p.orthogonal = p.monoclinic = p.triclinic = p.octahedron = 0;
  p.spacegroup.blank();

  forEachKeyLine([&](const KeyLine& k) {
    if (k.is("A-AXIS")) {
      rec::freeRead(k.rest(), p.aaxis);
    } else if (k.is("B-AXIS")) {
      rec::freeRead(k.rest(), p.baxis);
    } else if (k.is("C-AXIS")) {
      rec::freeRead(k.rest(), p.caxis);
    } else if (k.is("ALPHA")) {
      rec::freeRead(k.rest(), p.alpha);
    } else if (k.is("BETA")) {
      rec::freeRead(k.rest(), p.beta);
    } else if (k.is("GAMMA")) {
      rec::freeRead(k.rest(), p.gamma);
    } else if (k.is("OCTAHEDRON")) {
      p.octahedron = 1;
    } else if (k.is("SPACEGROUP")) {
      int next = k.next;
      getword(k.record, p.spacegroup.span(), next);
    }
  });

  const double amax = std::max({p.aaxis, p.baxis, p.caxis});
  if (amax != 0.0) {
    p.usebounds = 1;
    p.use_image = 1;
    // A missing a takes the longest length, then b and c copy a: B-AXIS 30 alone gives a cube of
    // 30, but A-AXIS 20 with C-AXIS 40 gives b = 20.
    if (p.aaxis == 0.0) p.aaxis = amax;
    if (p.baxis == 0.0) p.baxis = p.aaxis;
    if (p.caxis == 0.0) p.caxis = p.aaxis;
    if (p.alpha == 0.0) p.alpha = 90.0;
    if (p.beta == 0.0) p.beta = 90.0;
    if (p.gamma == 0.0) p.gamma = 90.0;

    // Angles of 90, 100, 90 are monoclinic; 90, 90, 120 are triclinic.
    if (p.alpha == 90.0 && p.beta == 90.0 && p.gamma == 90.0)
      p.orthogonal = 1;
    else if (p.alpha != 90.0 || p.gamma != 90.0)
      p.triclinic = 1;
    else
      p.monoclinic = 1;

    if (!cellAnglesValid(p.alpha, p.beta, p.gamma)) {
      logMessage(" UNITCELL  --  Cell Angles do not Define a Cell");
      fatal();
    }
  }

  // Without any axis length orthogonal is still 0, so OCTAHEDRON alone is dropped with the
  // message.
  if (p.octahedron != 0) {
    if (p.baxis != p.aaxis || p.caxis != p.aaxis || p.orthogonal == 0) {
      logMessage(" UNITCELL  --  Truncated Octahedron Incompatible with Defined Cell");
      p.octahedron = 0;
    } else {
      p.orthogonal = 0;
    }
  }

  p.aaxis0 = p.aaxis;
  p.baxis0 = p.baxis;
  p.caxis0 = p.caxis;
  p.boxvolume0 = p.aaxis * p.baxis * p.caxis;
  // The truncated octahedron fills half its cube: edge 20 gives 8000, then 4000.
  if (p.octahedron != 0) p.boxvolume0 *= 0.5;
}

}  // namespace mdveltor
