// Cut-offs and tapers.
#include "mdveltor/cutoffs.h"

#include <algorithm>

#include "mdveltor/blocks/box.h"
#include "mdveltor/blocks/run.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// Stores the value only when one could be read.
template <class T>
void readValue(std::string_view text, T& field) {
  T v = field;
  if (rec::freeRead(text, v).complete()) field = v;
}

}  // namespace

void cutoffs() {
  Cutset& c = cutset;
  const double off = pbcbox.usebounds != 0 ? 9.0 : 1.0e12;
  c.vdwcutoff = c.chgcutoff = c.dplcutoff = c.mpolecutoff = c.ewaldcutoff = off;
  // Tapers below 1 are fractions of their cut-offs until step "fractions" below.
  c.vdwtaper = 0.9;
  c.chgtaper = 0.65;
  c.dpltaper = 0.75;
  c.mpoletaper = 0.65;
  c.watertaper = c.watercutoff = c.neighborwatercut = -1.0;  // not given
  c.uselights = c.useewald = c.useneighborlist = c.longrangevdw = 0;
  c.antitapervdw = 0;
  hesscut.hesscutoff = 0.0;
  bool truncate = false;

  forEachKeyLine([&](const KeyLine& k) {
    const std::string_view v = k.rest();
    if (k.is("EWALD")) {
      c.useewald = 1;
    } else if (k.is("EWALD-CUTOFF")) {
      readValue(v, c.ewaldcutoff);
    } else if (k.is("TRUNCATE")) {
      truncate = true;
    } else if (k.is("LIGHTS")) {
      c.uselights = 1;
    } else if (k.is("HESS-CUTOFF")) {
      readValue(v, hesscut.hesscutoff);
    } else if (k.is("CUTOFF")) {
      double x = 0.0;
      if (rec::freeRead(v, x).complete())
        c.vdwcutoff = c.chgcutoff = c.dplcutoff = c.mpolecutoff = c.ewaldcutoff = x;
    } else if (k.is("VDW-CUTOFF")) {
      readValue(v, c.vdwcutoff);
    } else if (k.is("CHG-CUTOFF")) {
      readValue(v, c.chgcutoff);
    } else if (k.is("DPL-CUTOFF")) {
      readValue(v, c.dplcutoff);
    } else if (k.is("MPOLE-CUTOFF")) {
      readValue(v, c.mpolecutoff);
    } else if (k.is("WATER-CUTOFF")) {
      readValue(v, c.watercutoff);
    } else if (k.is("NEIGHBOR-LIST")) {
      c.useneighborlist = 1;
    } else if (k.is("NEIGHBOR-FREQ")) {
      readValue(v, c.neighborfreq);
    } else if (k.is("NEIGHBOR-CUT")) {
      readValue(v, c.neighborcut);
    } else if (k.is("NEIGHBOR-WATER-CUT")) {
      readValue(v, c.neighborwatercut);
    } else if (k.is("TAPER")) {
      double x = 0.0;
      if (rec::freeRead(v, x).complete()) c.vdwtaper = c.chgtaper = c.dpltaper = c.mpoletaper = x;
    } else if (k.is("VDW-TAPER")) {
      readValue(v, c.vdwtaper);
    } else if (k.is("CHG-TAPER")) {
      readValue(v, c.chgtaper);
    } else if (k.is("DPL-TAPER")) {
      readValue(v, c.dpltaper);
    } else if (k.is("MPOLE-TAPER")) {
      readValue(v, c.mpoletaper);
    } else if (k.is("WATER-TAPER")) {
      readValue(v, c.watertaper);
    } else if (k.is("LONG-RANGE-VDW")) {
      c.longrangevdw = 1;
      readValue(v, c.longrangeclass);
    } else if (k.startsWith("ANTI-TAPER-VDW")) {
      // Compared without the trailing blank: any word beginning so matches.
      c.antitapervdw = 1;
      readValue(v, c.antitaperclass);
    }
  });

  if (c.useneighborlist != 0) {
    if (c.neighborcut <= std::max(c.vdwcutoff, c.chgcutoff)) {
      logMessage(" CUTOFFS  --  neighborlist cutoffs must be greater than potential cutoffs");
      fatal();
    }
    // The list kernel rebuilds when the step number minus one is a multiple
    // of the frequency; a list without a positive frequency is rebuilt at
    // every step rather than taking a remainder by zero.
    if (c.neighborfreq <= 0) c.neighborfreq = 1;
  }

  if (c.watercutoff < 0.0) c.watercutoff = c.vdwcutoff;
  if (c.watertaper < 0.0) c.watertaper = c.vdwtaper;

  if (mutrange.fastwater != 0) {
    if (c.neighborwatercut < 0.0) c.neighborwatercut = c.neighborcut;
    if (c.watercutoff > c.vdwcutoff || c.watercutoff > c.chgcutoff) {
      logMessage(" CUTOFFS  --  water cutoffs must be smaller than other cutoffs");
      fatal();
    }
    if (c.neighborwatercut > c.neighborcut || c.neighborwatercut < c.watercutoff) {
      logMessage(
          " CUTOFFS  --  neighborlist cutoffs (water) must be greater than potential cutoffs, "
          "and less than standard neigborlist cutoffs.");
      fatal();
    }
  }

  if (c.vdwtaper < 1.0) c.vdwtaper *= c.vdwcutoff;
  if (c.chgtaper < 1.0) c.chgtaper *= c.chgcutoff;
  if (c.dpltaper < 1.0) c.dpltaper *= c.dplcutoff;
  if (c.mpoletaper < 1.0) c.mpoletaper *= c.mpolecutoff;
  if (c.watertaper < 1.0) c.watertaper *= c.watercutoff;

  // No smoothing at all: every taper, the water window's included, starts
  // beyond any distance. The cut-offs themselves stay.
  if (truncate) {
    c.vdwtaper = c.chgtaper = c.dpltaper = c.mpoletaper = 1.0e12;
    c.watertaper = 1.0e12;
  }
}

}  // namespace mdveltor
