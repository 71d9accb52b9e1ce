// Run keywords: ensemble, barostat and thermostat kinds, the free-energy
// set-up, the statistics options and statistics seeded from earlier runs.
#include <array>
#include <string>
#include <string_view>

#include "mdveltor/blocks/all.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/enginelog.h"
#include "mdveltor/fatal.h"
#include "mdveltor/keyfile.h"
#include "mdveltor/textutil.h"
#include "platform/recordfmt.h"

namespace mdveltor {

namespace {

// The position fixes the statistic number: entry s - 1 belongs to slot s of runsums. defaults()
// stores these texts as labels and scan() matches the same texts as keywords, so reordering them
// moves labels and seeded sums together.
constexpr std::array<std::string_view, kStatCount> kStatNames = {
    "TOTAL_E(CONS)",    "TOTAL_ENERGY", "POTENTIAL_ENERGY", "KINETIC_ENERGY", "INTERMOLECULAR",
    "TEMPERATURE",      "DH_D(L)(C)",   "DH_D(L)(VDW)",     "H(LAMBDA)",      "EXP(-H(L-DL)_KT)",
    "EXP(-H(L+DL)_KT)", "PRESSURE",     "DENSITY",          "VOLUME"};

// Ends the run with the message: an empty line, then its lines.
[[noreturn]] void refuse(std::string_view text) {
  logMessage(text);
  fatal();
}

// The word after the keyword: from its first letter up to a blank or a
// comma, 20 characters kept, as written.
std::string wordAfter(const KeyLine& k) {
  // The buffer has no terminating null, so its length of 20 is passed explicitly both to getword
  // and to the view that is trimmed.
  char w[20];
  int next = k.next;
  getword(k.record, std::span<char>(w, 20), next);
  return trimmedCopy(std::string_view(w, 20));
}

// Must run before scan(), which writes just the settings named in the keyfile; what is not set
// here would keep its value from before the call.
void defaults() {
  const int n = atomxyz.n;
  mdctl.extend = 0;
  mdctl.statperiod = 50000;
  mdctl.totnstep = 0;
  Fepset& f = fepset;
  f.molscaling = f.molvirial = f.fepmode = f.springmutate = f.correlate = f.fastchange = 0;
  f.springmut = 0.0;
  // Slots 1 to 12 are three sets of four, filled later by LAMBDA, LAMBDA-MINUS and LAMBDA-PLUS in
  // that order; s = 2 covers slots 9 to 12.
  for (int s = 0; s < 3; ++s) {
    f.lambda(4 * s + 1) = 1.0;
    f.lambda(4 * s + 2) = 0.0;
    f.lambda(4 * s + 3) = 1.0;
    f.lambda(4 * s + 4) = 0.0;
  }
  f.ljalpha = 0.5;
  f.softratio = 0.3;
  f.hsoftcore = 0.01;
  Mutrange& m = mutrange;
  m.fastwater = 0;
  m.inuse(1) = 0;
  m.inuse(2) = 0;
  // Range 3 holds the atoms that are not mutated. Without a mutation keyword it spans 1 to n and
  // is the one range in use.
  m.inuse(3) = 1;
  m.rangefirst(1) = m.rangefirst(2) = 0;
  m.rangefirst(3) = 1;
  m.rangelast(1) = m.rangelast(2) = 0;
  m.rangelast(3) = n;
  // One past the last atom, so it names no atom. A FAST-WATER line without a number leaves this
  // value in place, and kdeltag() then refuses the run.
  m.fastwateratom = n + 1;
  m.drawatom = n + 1;
  ensbl.andersenpres = 1;
  ensbl.tempscale = 1;
  ensbl.pistonmass = 0.002;
  ensbl.fixedvolume = 0;
  ensbl.appliedpres = 1.0;
  ensbl.isothermal = 0;
  ensbl.isobaric = 0;
  // The default has to satisfy the test at the end of kdeltag(): positive and a multiple of 5.
  corrbuf.bedskip = 100;
  for (int k = 1; k <= kStatCount; ++k) {
    runsums.statnames(k).set(kStatNames[static_cast<std::size_t>(k - 1)]);
    runsums.sums(k) = 0.0;
    runsums.sums2(k) = 0.0;
  }
  runsums.reassign = 0.0;
  // Clears the whole array and not just the first n flags, so nothing set for a larger system
  // remains.
  for (int i = 1; i <= kMaxAtom; ++i) logatom.flag(i) = 0;
}

// Mutation switches of the scan.
struct Scan {
  // The flags are kept apart from the atom numbers because 0 is an accepted number: it gives an
  // empty range although the keyword was present.
  bool mutateIn = false, mutateOut = false;
  int mi = 0, mo = 0;
  double seedAverage = 0.0, seedDeviation = 0.0;  // carried from one statistic line to the next
};

// Settings go straight into the shared blocks, while the MUTATE values wait in sc because ranges()
// needs both before it can divide the atoms. Apart from LOG-ATOM and PISTON-MASS, values are
// stored here without a range test; checks(), ranges() and kdeltag() judge them once the last line
// has had its say.
void scan(Scan& sc) {
  const int n = atomxyz.n;
  forEachKeyLine([&](const KeyLine& k) {
    const std::string_view rest = k.rest();
    // A switch that comes with a value takes effect unless the value is
    // there but cannot be read.
    auto readOrMissing = [&](auto& value) {
      return rec::freeRead(rest, value).status != rec::FreeStatus::Error;
    };
    if (k.is("ENSEMBLE")) {
      const std::string w = wordAfter(k);
      // The view points into w, which must therefore stay a named variable. Cutting from position
      // 0 also works for an empty or shorter word, which then matches none of the kinds. The
      // comparison is case-sensitive, because wordAfter() keeps the word as written.
      const std::string_view head = std::string_view(w).substr(0, 3);
      if (head == "NVT" || head == "NPT") ensbl.isothermal = 1;
      if (head == "NPH" || head == "NPT") ensbl.isobaric = 1;
    } else if (k.is("APPLIED-PRESSURE")) {
      rec::freeRead(rest, ensbl.appliedpres);
    } else if (k.is("PISTON-MASS")) {
      rec::freeRead(rest, ensbl.pistonmass);
      // Zero or a negative mass is the request for constant volume: the huge mass makes the piston
      // practically immovable, and the flag records the choice.
      if (ensbl.pistonmass <= 0.0) {
        ensbl.pistonmass = 1.0e99;
        ensbl.fixedvolume = 1;
      }
    } else if (k.is("DRAW-ATOM")) {
      rec::freeRead(rest, mutrange.drawatom);
    } else if (k.is("MOLECULAR-SCALING")) {
      fepset.molscaling = 1;
    } else if (k.is("ATOMIC-SCALING")) {
      fepset.molscaling = 0;
    } else if (k.is("MOLECULAR-VIRIAL")) {
      fepset.molvirial = 1;
    } else if (k.is("ATOMIC-VIRIAL")) {
      fepset.molvirial = 0;
    } else if (k.is("DELTAG")) {
      fepset.fepmode = 1;
    } else if (k.is("DYNAMIC")) {
      fepset.fepmode = 0;
    } else if (k.is("ANDERSEN-PRESSURE")) {
      ensbl.andersenpres = 1;
    } else if (k.is("BERENSEN-PRESSURE")) {
      ensbl.andersenpres = 0;
    } else if (k.is("TEMPERATURE-SCALE")) {
      ensbl.tempscale = 1;
    } else if (k.is("TEMPERATURE-ASSIGN")) {
      ensbl.tempscale = 0;
    } else if (k.is("STAT-PERIOD")) {
      rec::freeRead(rest, mdctl.statperiod);
    } else if (k.is("LOG-ATOM")) {
      int atom = 0;
      // The count tells a number that was read from the initial 0, so a LOG-ATOM line without a
      // number passes silently instead of being reported as atom 0.
      if (rec::freeRead(rest, atom).count >= 1) {
        if (atom >= 1 && atom <= n) {
          logatom.flag(atom) = 1;
        } else {
          logMessage(" KDELTAG  --  LOG-ATOM " + std::to_string(atom) +
                     " is not an Atom of the System; Ignored");
        }
      }
    } else if (k.is("SPRING-MUTATE")) {
      fepset.springmutate = 1;
      rec::freeRead(rest, fepset.springmut);
    } else if (k.startsWith("H-SOFTCORE")) {
      rec::freeRead(rest, fepset.hsoftcore);
    } else if (k.is("LAMBDA")) {
      // Values missing at the end of the line leave their slots as they were, so a line with two
      // numbers changes the first two of the set and keeps the other two.
      rec::freeRead(rest, fepset.lambda(1), fepset.lambda(2), fepset.lambda(3), fepset.lambda(4));
    } else if (k.is("LAMBDA-MINUS")) {
      rec::freeRead(rest, fepset.lambda(5), fepset.lambda(6), fepset.lambda(7), fepset.lambda(8));
    } else if (k.is("LAMBDA-PLUS")) {
      rec::freeRead(rest, fepset.lambda(9), fepset.lambda(10), fepset.lambda(11), fepset.lambda(12));
    } else if (k.is("LAMBDA-MODE")) {
      if (wordAfter(k).substr(0, 11) == "FAST-CHANGE") fepset.fastchange = 1;
    } else if (k.is("LJ-SOFTCORE")) {
      rec::freeRead(rest, fepset.ljalpha);
    } else if (k.is("SOFTCORE-RATIO")) {
      rec::freeRead(rest, fepset.softratio);
    } else if (k.is("FAST-WATER")) {
      if (readOrMissing(mutrange.fastwateratom)) mutrange.fastwater = 1;
    } else if (k.is("CORRELATE")) {
      fepset.correlate = 1;
    } else if (k.is("NO-CORRELATE")) {
      fepset.correlate = 0;
    } else if (k.is("BEDFILE-CORR-SKIP")) {
      rec::freeRead(rest, corrbuf.bedskip);
    } else if (k.is("EXTEND")) {
      mdctl.extend = 1;
    } else if (k.is("NO-EXTEND")) {
      mdctl.extend = 0;
    } else if (k.is("TOTNSTEP")) {
      rec::freeRead(rest, mdctl.totnstep);
    } else if (k.is("MUTATE-IN")) {
      // Without a number the mutation still counts as requested, and sc.mi keeps 0 or the value of
      // an earlier line.
      if (readOrMissing(sc.mi)) sc.mutateIn = true;
    } else if (k.is("MUTATE-OUT")) {
      if (readOrMissing(sc.mo)) sc.mutateOut = true;
    } else {
      // Reached when no keyword above matched. A line that is none of the statistic names either
      // falls through the loop without effect.
      for (int s = 1; s <= kStatCount; ++s) {
        if (!k.is(kStatNames[static_cast<std::size_t>(s - 1)])) continue;
        // Average and deviation over the earlier steps; a value missing
        // on the line is the previous line's.
        rec::freeRead(rest, sc.seedAverage, sc.seedDeviation);
        // The step count is taken as it stands at this line, so TOTNSTEP has to come before the
        // statistic lines in the keyfile; otherwise the sums are seeded with 0 steps.
        const double t = static_cast<double>(mdctl.totnstep);
        // Turns average and deviation back into running sums, using mean square = average squared
        // + deviation squared. With 1000 steps, average 2.0 and deviation 0.5, sums becomes 2000
        // and sums2 becomes 1000 * (4.0 + 0.25) = 4250.
        runsums.sums(s) = t * sc.seedAverage;
        runsums.sums2(s) = t * (sc.seedAverage * sc.seedAverage + sc.seedDeviation * sc.seedDeviation);
        break;
      }
    }
  });
}

void checks(const Scan& sc) {
  const Fepset& f = fepset;
  if (f.ljalpha <= 0.0) refuse("MD run failing - Lennard-Jones soft core parameter must be positive");
  if (f.softratio <= 0.0) refuse("MD run failing - LJ/Coulomb soft core ratio must be positive");
  for (int k = 1; k <= kLambdaCount; ++k)
    if (f.lambda(k) < 0.0 || f.lambda(k) > 1.0)
      refuse("MD run failing - values of LAMBDA must be between 0.0 and 1.0");
  // A value above 0 in one of the three sets is enough to mark a space as used, so the minus and
  // plus sets are held to the same rule as the main one.
  bool outSpace = false, inSpace = false;
  for (int s = 0; s < 3; ++s) {
    inSpace = inSpace || f.lambda(4 * s + kLamChgIn) > 0.0 || f.lambda(4 * s + kLamVdwIn) > 0.0;
    outSpace = outSpace || f.lambda(4 * s + kLamChgOut) > 0.0 || f.lambda(4 * s + kLamVdwOut) > 0.0;
  }
  if (sc.mutateIn && !sc.mutateOut && outSpace)
    refuse("MD run failing - no mutate-out, but nonzero values in the mutate-out space");
  if (sc.mutateOut && !sc.mutateIn && inSpace)
    refuse("MD run failing - no mutate-in, but nonzero values in the mutate-in space");
}

// MUTATE-IN and MUTATE-OUT give last atom numbers, not counts, and the mutated atoms must open the
// atom list. With n = 100, MUTATE-IN 5 and MUTATE-OUT 12, the ranges are 1 to 5, 6 to 12 and 13 to
// 100. Equal values leave range 2 empty, its first atom one above its last.
void ranges(const Scan& sc) {
  const int n = atomxyz.n;
  // A range past the atoms would send every mutation loop out of bounds.
  if (sc.mutateIn && (sc.mi < 0 || sc.mi > n))
    refuse("KDELTAG  --  MUTATE-IN " + std::to_string(sc.mi) + " is outside the Atoms 0 to " +
           std::to_string(n));
  if (sc.mutateOut && (sc.mo < 0 || sc.mo > n))
    refuse("KDELTAG  --  MUTATE-OUT " + std::to_string(sc.mo) + " is outside the Atoms 0 to " +
           std::to_string(n));
  Mutrange& m = mutrange;
  auto set = [&](int r, int first, int last) {
    m.rangefirst(r) = first;
    m.rangelast(r) = last;
  };
  if (sc.mutateIn && sc.mutateOut) {
    if (sc.mi > sc.mo)
      refuse(
          "MD run failing - value of MUTATE-OUT  must be greater than or equal to value of  MUTATE-IN, "
          "since atoms to be mutated out follow  atoms to be mutated in");
    set(1, 1, sc.mi);
    set(2, sc.mi + 1, sc.mo);
    set(3, sc.mo + 1, n);
    m.inuse(1) = m.inuse(2) = 1;
  } else if (sc.mutateIn) {
    set(1, 1, sc.mi);
    set(2, 0, 0);
    set(3, sc.mi + 1, n);
    m.inuse(1) = 1;
  } else if (sc.mutateOut) {
    set(1, 0, 0);
    set(2, 1, sc.mo);
    set(3, sc.mo + 1, n);
    m.inuse(2) = 1;
  } else {
    set(1, 0, 0);
    set(2, 0, 0);
    set(3, 1, n);
  }
  // When the mutated atoms reach n, range 3 would start at n + 1 and is empty, so it is switched
  // off.
  if ((sc.mutateIn && sc.mi == n) || (sc.mutateOut && sc.mo == n)) m.inuse(3) = 0;
}

// Precomputes the lambda factors from the final lambda and ljalpha, so it must follow the scan and
// the checks. For lambda = 0.5 and ljalpha = 0.5, alamomlam and aomlam2 are both 0.125, lam4 is
// 0.0625, lam4x6 is 0.375, lam3x4 is 0.5 and lam4x12 is 0.75.
void tables() {
  Fepset& f = fepset;
  for (int k = 1; k <= kLambdaCount; ++k) {
    const double l = f.lambda(k);
    f.lam(k) = l;
    f.onemlam(k) = 1.0 - l;
    f.alamomlam(k) = f.ljalpha * l * (1.0 - l);
    f.lam4(k) = l * l * l * l;
    f.lam4x6(k) = 6.0 * f.lam4(k);
    f.lam3x4(k) = 4.0 * l * l * l;
    f.lam4x12(k) = 12.0 * f.lam4(k);
    f.aomlam2(k) = f.ljalpha * (1.0 - l) * (1.0 - l);
  }
  f.signs(1) = 1.0;
  f.signs(2) = -1.0;
}

}  // namespace

// The order of the calls matters: defaults, keyfile, checks of the values, then the atom ranges.
// The tests that follow compare against those ranges and end the run at the first conflict.
void kdeltag() {
  defaults();
  Scan sc;
  scan(sc);
  checks(sc);
  ranges(sc);

  const int n = atomxyz.n;
  Mutrange& m = mutrange;
  if (m.fastwater != 0) {
    if (fepset.molvirial == 0) refuse("KDELTAG - water for fast code must  use molecular virial.");
    // Also catches numbers below 1, since range 3 starts at atom 1 or later.
    if (m.fastwateratom < m.rangefirst(3))
      refuse("KDELTAG - water for fast code must  not be in mutation region.");
    if (m.fastwateratom > n) refuse("KDELTAG - water for fast code is  too high to be in the system.");
  }
  if (fepset.springmutate != 0 && !(sc.mutateIn && sc.mutateOut))
    refuse("KDELTAG - atoms not defined for MUTATE-IN and MUTATE-OUT simultaneously, no spring allowed");

  tables();
  // A DRAW-ATOM inside the system is left alone. One past the end, such as the default, is pulled
  // down to the first fast water: with 100 atoms and FAST-WATER 61, 101 becomes 61.
  if (m.drawatom > n && m.drawatom > m.fastwateratom) m.drawatom = m.fastwateratom;

  if (corrbuf.bedskip <= 0) refuse("KDELTAG - corrb must be greater than 0 ");
  if (corrbuf.bedskip % 5 != 0) {
    logEmpty();
    logRecord(rec::Record().L("KDELTAG - corrb must be a multiple of corrper=").I(5, 4));
    fatal();
  }
  // The step loop and the statistics divide by the period.
  if (mdctl.statperiod <= 0)
    refuse("KDELTAG  --  STAT-PERIOD must be at least 1 Step; " + std::to_string(mdctl.statperiod) +
           " Given");
  // Earlier steps are counted into the averages and the step numbers.
  if (mdctl.totnstep < 0)
    refuse("KDELTAG  --  TOTNSTEP must not be Negative; " + std::to_string(mdctl.totnstep) + " Given");
  // Step totals are carried in 64 bits and written in 15 columns: earlier
  // steps beyond this bound would not fit them with the steps of a run.
  if (mdctl.totnstep > kMaxEarlierSteps)
    refuse("KDELTAG  --  TOTNSTEP must be at most " + std::to_string(kMaxEarlierSteps) + "; " +
           std::to_string(mdctl.totnstep) + " Given");
}

}  // namespace mdveltor
