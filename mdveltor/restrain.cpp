// Restraint set-up.
#include "mdveltor/restrain.h"

#include <cmath>
#include <initializer_list>

#include "mdveltor/blocks/all.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/numeric.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

[[noreturn]] void tooMany(const char* kind) {
  logMessage(std::string(" RESTRAIN  --  Too many ") + kind + " Restraints; Increase MAXFIX");
  fatal();
}

// The restraint energy and geometry index the atoms directly.
void checkAtoms(std::initializer_list<int> atoms) {
  // Atom numbers start at 1, so a 0 or a negative number is refused like one above the atom count.
  for (int a : atoms) {
    if (a >= 1 && a <= atomxyz.n) continue;
    rec::Record r;
    r.L(" RESTRAIN  --  Atom").I(a, 6).L(" of a Restraint is not in the System");
    logMessage(r.line());
    fatal();
  }
}

// Into -180..180, whatever the size of the angle.
double wrapAngle(double a) { return std::remainder(a, 360.0); }

}  // namespace

void restrain() {
  Rstlist& r = rstlist;
  r.nposrest = 0;
  r.ndistrest = 0;
  r.ndihrest = 0;
  r.basindepth = 0.0;
  r.basinwidth = 0.0;
  r.usebasin = 0;
  r.usewall = 0;

  forEachKeyLine([&](const KeyLine& k) {
    const std::string_view text = k.rest();
    if (k.is("RESTRAIN-POSITION")) {
      int atom = 0;
      double x = 0.0, y = 0.0, z = 0.0, radius = 0.0, force = 0.0;
      rec::FreeReader rd(text);
      if (rd.read(atom) != rec::FreeStatus::Complete) return;  // no atom: line ignored
      rd.read(x);
      rd.read(y);
      rd.read(z);
      rd.read(radius);
      rd.read(force);
      // The limit is tested before anything is stored, so a second readable line of this kind ends
      // the run instead of replacing the first.
      if (r.nposrest >= 1) tooMany("Position");
      checkAtoms({atom});
      r.nposrest = 1;
      r.posatom = atom;
      r.posx = x;
      r.posy = y;
      r.posz = z;
      r.posradius = radius;
      // A force constant that is absent or given as 0 becomes 100.
      r.posforce = force == 0.0 ? 100.0 : force;
    } else if (k.is("RESTRAIN-DISTANCE")) {
      int a1 = 0, a2 = 0;
      double low = 0.0, high = 0.0, force = 0.0;
      // This first read stops at the lower limit to learn how much the line gives. With "5 9" the
      // count is 2, so the present 5-9 distance becomes the limit; "5 9 2.0" is complete and keeps
      // 2.0.
      const rec::FreeResult first = rec::freeRead(text, a1, a2, low);
      if (first.count < 2) return;  // atoms not readable: line ignored
      if (r.ndistrest >= 1) tooMany("Distance");
      checkAtoms({a1, a2});
      if (!first.complete()) low = geometry(a1, a2, 0, 0);
      // The whole line is read again for the upper limit and force. This relies on absent values
      // leaving their variables alone, or the measured lower limit would be lost.
      rec::freeRead(text, a1, a2, low, high, force);
      r.ndistrest = 1;
      r.distatoms(1) = a1;
      r.distatoms(2) = a2;
      r.distlow = low;
      // Without an upper limit the range shrinks to one value: "5 9 2.0" restrains to 2.0..2.0.
      r.disthigh = high == 0.0 ? low : high;
      r.distforce = force == 0.0 ? 100.0 : force;
    } else if (k.is("RESTRAIN-DIHEDRAL")) {
      int a1 = 0, a2 = 0, a3 = 0, a4 = 0;
      double low = 0.0, high = 0.0, force = 0.0;
      const rec::FreeResult first = rec::freeRead(text, a1, a2, a3, a4, low);
      if (first.count < 4) return;
      if (r.ndihrest >= 1) tooMany("Torsional");
      checkAtoms({a1, a2, a3, a4});
      if (!first.complete()) low = geometry(a1, a2, a3, a4);
      rec::freeRead(text, a1, a2, a3, a4, low, high, force);
      // Filled in before wrapping, so an upper limit of 360 still counts as given and only then
      // becomes 0.
      if (high == 0.0) high = low;
      r.ndihrest = 1;
      r.dihatoms(1) = a1;
      r.dihatoms(2) = a2;
      r.dihatoms(3) = a3;
      r.dihatoms(4) = a4;
      // Limits are wrapped one by one, for example 190 to -170 and 350 to -10, so the stored low
      // can exceed the stored high: 170..190 becomes 170..-170.
      r.dihlow = wrapAngle(low);
      r.dihhigh = wrapAngle(high);
      r.dihforce = force == 0.0 ? 1.0 : force;
    } else if (k.is("BASIN")) {
      rec::freeRead(text, r.basindepth, r.basinwidth);
      r.usebasin = 1;
      // A zero depth or width switches the basin off. The depth is kept negative whichever sign
      // was typed: 5 and -5 both store -5.
      if (r.basindepth == 0.0 || r.basinwidth == 0.0) r.usebasin = 0;
      if (r.basindepth > 0.0) r.basindepth = -r.basindepth;
    } else if (k.is("WALL")) {
      rec::freeRead(text, r.wallradius);
      if (r.wallradius > 0.0) r.usewall = 1;
    }
  });

  // The term is only ever switched off here; with a request present its switch stays as it was.
  if (r.nposrest == 0 && r.ndistrest == 0 && r.ndihrest == 0 && r.usebasin == 0 && r.usewall == 0)
    termsw.use(kRestraintTerm) = 0;
}

}  // namespace mdveltor
