// The run keywords, read through the engine's entry on the 27-water box
// (81 atoms): defaults, ensemble words, lambda lines, mutation ranges,
// statistics seeding, the multicanonical file, and every refusal of the
// set-up with its message (the first failing check wins).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mdveltor/dynamics.h"
#include "run_test.h"

namespace mdveltor {
namespace {

// Three atoms for each of the 27 waters. Expected ranges that end at the last atom use it, and kN
// + 1 stands for a position past the system.
constexpr int kN = 81;

// One row of the keyword table. The trailing members have defaults, so a row can stop after its
// refusal text; a row with its own timing must also spell out a check, even an empty one.
struct Case {
  std::string name;
  std::vector<std::string> keys;
  std::string refusal;                  // a text of the log's refusal, or "" for a run that starts
  std::function<void()> check = [] {};  // on the blocks after the run
  // With zero steps a row tests the set-up alone; rows that must see the box or piston move ask
  // for one or two.
  int nstep = 0;
  // The step is in fs and the frame interval in ps, so the defaults give a frame every 10 steps.
  // The rounding rows follow from this: 0.0004 ps is 0.4 of a step and refused, 0.0005 is 0.5 and
  // becomes 1, and 0.0015 is 1.5 and becomes 2. At 0.001 ps, 10000 steps would make 10000 frames,
  // one over the limit.
  double dtfs = 1.0, dtdump = 0.01;
};

// Range 1 holds the atoms mutated in, range 2 those mutated out and range 3 the rest. Bounds are
// 1-based and inclusive, and an empty range shows either as 0, 0 or as a last atom one below the
// first.
void ranges(int f1, int l1, int f2, int l2, int f3, int l3) {
  EXPECT_EQ(mutrange.rangefirst(1), f1);
  EXPECT_EQ(mutrange.rangelast(1), l1);
  EXPECT_EQ(mutrange.rangefirst(2), f2);
  EXPECT_EQ(mutrange.rangelast(2), l2);
  EXPECT_EQ(mutrange.rangefirst(3), f3);
  EXPECT_EQ(mutrange.rangelast(3), l3);
}

// These flags are checked apart from the bounds because the two can differ: a range may be flagged
// in use and still hold no atom.
void inuse(int a, int b, int c) {
  EXPECT_EQ(mutrange.inuse(1), a);
  EXPECT_EQ(mutrange.inuse(2), b);
  EXPECT_EQ(mutrange.inuse(3), c);
}

// The list must hold at least kLambdaCount values, since want is indexed without a check. The
// streamed index tells which one failed.
void lambdas(std::vector<double> want) {
  for (int k = 1; k <= kLambdaCount; ++k) EXPECT_DOUBLE_EQ(fepset.lambda(k), want[k - 1]) << k;
}

// Three groups of four, for lambda, lambda-minus and lambda-plus in that order. Within a group the
// odd places belong to the mutate-in space and the even ones to the mutate-out space, so by
// default only the in space is filled.
const std::vector<double> kDefaultLambdas = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
// Lambda lines that leave the mutate-in space empty.
const std::vector<std::string> kNoInSpace = {"lambda 0 0 0 0", "lambda-minus 0 0 0 0", "lambda-plus 0 0 0 0"};

// The first list is taken by value, so the caller's copy is untouched, and the second list's lines
// come later in the key file.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class KdeltagTest : public RunTest {
 protected:
  // Runs one row from a clean engine state: fixture keys plus the row's own, then the run, the
  // verdict and the row's check. Every row uses the name kd, so the rows must run one after
  // another.
  void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    // The blocks are global, so without this a keyword set by one row would still hold in the
    // next.
    resetEngineState();
    std::vector<std::string> k;
    // Lines that start with PARAMETERS are dropped, as the parameter text is handed to unit()
    // directly. The test is a case-sensitive match at position 0.
    for (const std::string& l : fixtureLines("wbox.key"))
      if (l.rfind("PARAMETERS", 0) != 0) k.push_back(l);
    // The row's keys go last because later lines win, which lets a row override the fixture.
    k.insert(k.end(), c.keys.begin(), c.keys.end());
    unit("kd", k, joinedLines(fixtureLines("wbox.xyz")), joinedLines(fixtureLines("wbox.prm")));
    // A kd.dyn left behind under the shared name must not carry over into this row's start.
    std::remove(path("kd.dyn").c_str());
    // The counter runs on across rows, so a refusal is checked as a rise of exactly one from here.
    const int faulty = g_faultyCalls;
    const bool ran = run("kd", c.nstep, c.dtfs, c.dtdump, 300.0);
    const std::string log = get("kd.log");
    if (c.refusal.empty()) {
      // Only the end of a long log is shown. The size is compared before subtracting because it is
      // unsigned, and a short log would otherwise wrap to a huge offset.
      EXPECT_TRUE(ran) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    } else {
      EXPECT_FALSE(ran);
      EXPECT_EQ(g_faultyCalls, faulty + 1);
      EXPECT_NE(log.find(c.refusal), std::string::npos)
          << log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
    }
    // The check runs after a refusal as well, so a row may inspect the blocks in either case.
    c.check();
  }
};

TEST_F(KdeltagTest, RunKeywordTable) {
  // A multicanonical file, a short one and one with a bad third line.
  put("mc.cfg", "-120.5 window low\n-80.25\n1.0\n0.5\n0.25\n0.125\n");
  // Three of the six values are present, so reading fails after the third has been stored.
  put("short.cfg", "-120.5\n-80.25\n1.0\n");
  // The first two lines are good, which lets a row show that values read before the failure are
  // kept.
  put("bad.cfg", "-10.0\n-5.0\nabc\n0.5\n0.25\n0.125\n");
  const std::vector<Case> cases = {
      {"defaults",
       {},
       "",
       [] {
         EXPECT_EQ(fepset.molscaling, 0);
         EXPECT_EQ(fepset.molvirial, 0);
         EXPECT_EQ(fepset.fepmode, 0);
         EXPECT_EQ(fepset.correlate, 0);
         EXPECT_EQ(fepset.fastchange, 0);
         EXPECT_EQ(ensbl.andersenpres, 1);
         EXPECT_EQ(ensbl.tempscale, 1);
         EXPECT_EQ(ensbl.isothermal, 0);
         EXPECT_EQ(ensbl.isobaric, 0);
         EXPECT_DOUBLE_EQ(ensbl.pistonmass, 0.002);
         EXPECT_DOUBLE_EQ(ensbl.appliedpres, 1.0);
         EXPECT_EQ(ensbl.fixedvolume, 0);
         EXPECT_EQ(mdctl.statperiod, 50000);
         EXPECT_EQ(mdctl.extend, 0);
         EXPECT_EQ(mdctl.totnstep, 0);
         EXPECT_EQ(corrbuf.bedskip, 100);
         lambdas(kDefaultLambdas);
         EXPECT_DOUBLE_EQ(fepset.ljalpha, 0.5);
         EXPECT_DOUBLE_EQ(fepset.softratio, 0.3);
         EXPECT_DOUBLE_EQ(fepset.hsoftcore, 0.01);
         EXPECT_DOUBLE_EQ(fepset.signs(1), 1.0);
         EXPECT_DOUBLE_EQ(fepset.signs(2), -1.0);
         ranges(0, 0, 0, 0, 1, kN);
         inuse(0, 0, 1);
         // One past the last atom means that no atom is drawn or treated as fast water.
         EXPECT_EQ(mutrange.drawatom, kN + 1);
         EXPECT_EQ(mutrange.fastwateratom, kN + 1);
         EXPECT_EQ(mutrange.fastwater, 0);
         EXPECT_TRUE(runsums.statnames(1) == "TOTAL_E(CONS)");
         EXPECT_TRUE(runsums.statnames(14) == "VOLUME");
         EXPECT_EQ(mcanpar.on, 0);
         // Integrator keywords.
         EXPECT_TRUE(mdopts.integrate == "VERLET");
         EXPECT_DOUBLE_EQ(ensbl.tautemp, 0.1);
         EXPECT_DOUBLE_EQ(ensbl.taupres, 2.0);
         EXPECT_DOUBLE_EQ(ensbl.compress, 0.000046);
         EXPECT_DOUBLE_EQ(mdctl.friction, 91.0);
       }},
      {"ensemble NPT sets both flags",
       {"ensemble NPT", "berensen-pressure"},
       "",
       [] {
         // Both flags are 0 or 1, so a sum of 2 means both are set and 0 means neither.
         EXPECT_EQ(ensbl.isothermal + ensbl.isobaric, 2);
         // 9.3 is the fixture's box edge. This row takes one step, because the box cannot change
         // in a run of none.
         EXPECT_NE(pbcbox.aaxis, 9.3);  // the weak-coupling barostat acted
       },
       1},
      {"ensemble npt (lower case) sets neither",
       {"ensemble npt"},
       "",
       [] { EXPECT_EQ(ensbl.isothermal + ensbl.isobaric, 0); }},
      {"ensemble NVTX sets isothermal",
       {"ENSEMBLE NVTX"},
       "",
       [] {
         // The keyword is accepted in any case and the ensemble word matches by its beginning, so
         // NVTX counts as NVT. The word itself is case-sensitive, as the npt row shows.
         EXPECT_EQ(ensbl.isothermal, 1);
         EXPECT_EQ(ensbl.isobaric, 0);
       }},
      {"ensemble NPH sets isobaric",
       {"ensemble NPH", "berensen-pressure"},
       "",
       [] {
         EXPECT_EQ(ensbl.isothermal, 0);
         EXPECT_EQ(ensbl.isobaric, 1);
       }},
      {"NVT then NPH keeps both",
       {"ensemble NVT", "ensemble NPH", "berensen-pressure"},
       "",
       [] { EXPECT_EQ(ensbl.isothermal + ensbl.isobaric, 2); }},
      {"piston mass 0 fixes the volume",
       {"piston-mass 0"},
       "",
       [] {
         // Zero and negative masses are replaced by a huge one, and the exact comparison holds
         // because the constant is assigned, not computed.
         EXPECT_EQ(ensbl.pistonmass, 1e99);
         EXPECT_EQ(ensbl.fixedvolume, 1);
       }},
      {"piston mass -1 fixes the volume",
       {"piston-mass -1"},
       "",
       [] {
         EXPECT_EQ(ensbl.pistonmass, 1e99);
         EXPECT_EQ(ensbl.fixedvolume, 1);
       }},
      {"one lambda value changes C_in only",
       {"lambda 0.5"},
       "",
       [] {
         // Values that a line leaves out keep their defaults, here the other eleven.
         lambdas({0.5, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0});
       }},
      {"a fifth lambda value is ignored",
       {"lambda 0.9 0.1 0.8 0.2 0.7", "lambda-minus , 0.3"},
       "",
       [] {
         // The fifth value, 0.7, does not spill into the lambda-minus group, whose first entry
         // stays 1. The lone comma skips that entry, so 0.3 lands in the second place.
         lambdas({0.9, 0.1, 0.8, 0.2, 1, 0.3, 1, 0, 1, 0, 1, 0});
       }},
      {"lambda-plus above 1",
       {"lambda-plus 1.1"},
       "MD run failing - values of LAMBDA must be between 0.0 and 1.0"},
      {"negative lambda", {"lambda-minus 1 -0.1"}, "values of LAMBDA must be between"},
      {"factor tables",
       {"lambda 0.25"},
       "",
       [] {
         // With lambda 0.25 and the default alpha of 0.5 the expected numbers can be worked by
         // hand: alamomlam is 0.5 * 0.25 * 0.75 = 0.09375, lam4 is 0.25^4 = 0.00390625, and lam4x6
         // and lam4x12 are 6 and 12 times that.
         EXPECT_DOUBLE_EQ(fepset.onemlam(1), 0.75);
         EXPECT_DOUBLE_EQ(fepset.alamomlam(1), 0.09375);
         EXPECT_DOUBLE_EQ(fepset.lam(1), 0.25);
         EXPECT_DOUBLE_EQ(fepset.lam4(1), 0.00390625);
         EXPECT_DOUBLE_EQ(fepset.lam4x6(1), 0.0234375);
         // Four times lambda cubed: 4 * 0.015625 = 0.0625.
         EXPECT_DOUBLE_EQ(fepset.lam3x4(1), 0.0625);
         EXPECT_DOUBLE_EQ(fepset.lam4x12(1), 0.046875);
         // Alpha times the square of one minus lambda: 0.5 * 0.5625 = 0.28125. For the second
         // lambda, which is 0, the same product is alpha itself, 0.5.
         EXPECT_DOUBLE_EQ(fepset.aomlam2(1), 0.28125);
         EXPECT_DOUBLE_EQ(fepset.lam(2), 0.0);
         EXPECT_DOUBLE_EQ(fepset.aomlam2(2), 0.5);
       }},
      {"alpha not positive",
       {"lj-softcore 0"},
       "MD run failing - Lennard-Jones soft core parameter must be positive"},
      {"ratio not positive",
       {"softcore-ratio -1"},
       "MD run failing - LJ/Coulomb soft core ratio must be positive"},
      {"soft-core keywords",
       {"lj-softcore 0.7", "softcore-ratio 0.4", "H-SOFTCORE-X 0.2", "h-softcore 0.05"},
       "",
       [] {
         EXPECT_DOUBLE_EQ(fepset.ljalpha, 0.7);
         EXPECT_DOUBLE_EQ(fepset.softratio, 0.4);
         // Both spellings set the same field, and the later line gives 0.05 in place of 0.2.
         EXPECT_DOUBLE_EQ(fepset.hsoftcore, 0.05);
       }},
      {"any token beginning with H-SOFTCORE",
       {"H-SOFTCORE-X 0.2"},
       "",
       [] { EXPECT_DOUBLE_EQ(fepset.hsoftcore, 0.2); }},
      {"mutate-in alone",
       {"mutate-in 10"},
       "",
       [] {
         // The keyword's value is the last atom mutated in, so the untouched atoms begin at 11.
         ranges(1, 10, 0, 0, 11, kN);
         inuse(1, 0, 1);
       }},
      {"mutate-out alone with the in space filled",
       {"mutate-out 10"},
       "MD run failing - no mutate-in, but nonzero values in the mutate-in space"},
      {"mutate-in alone with the out space filled",
       {"mutate-in 10", "lambda 1 0.5"},
       "MD run failing - no mutate-out, but nonzero values in the mutate-out space"},
      {"mutate-out alone", with({"mutate-out 10"}, kNoInSpace), "",
       [] {
         // Without a mutate-in range the out range starts at atom 1. The three lambda lines in
         // this row are needed, as the default ones fill the in space and would be refused.
         ranges(0, 0, 1, 10, 11, kN);
         inuse(0, 1, 1);
       }},
      {"mutate-out before mutate-in",
       {"mutate-in 10", "mutate-out 5"},
       "MD run failing - value of MUTATE-OUT  must be greater than or equal to value of  MUTATE-IN, since "
       "atoms "
       "to be mutated out follow  atoms to be mutated in"},
      {"equal mutate-in and mutate-out",
       {"mutate-in 10", "mutate-out 10"},
       "",
       [] {
         // Atoms mutated out start after those mutated in, so equal values give the empty range 11
         // to 10. It is still flagged in use, because the keyword was present.
         ranges(1, 10, 11, 10, 11, kN);
         inuse(1, 1, 1);
       }},
      {"both ranges",
       {"mutate-in 10", "mutate-out 20"},
       "",
       [] {
         // The mutate-out value is the number of its last atom, not a count: 20 after 10 covers
         // atoms 11 to 20.
         ranges(1, 10, 11, 20, 21, kN);
         inuse(1, 1, 1);
       }},
      {"mutate-in covers the system",
       {"mutate-in 81"},
       "",
       [] {
         // Nothing is left over, so the third range is 82 to 81. Unlike the empty mutate-out range
         // above, this one is flagged as not in use.
         ranges(1, kN, 0, 0, kN + 1, kN);
         inuse(1, 0, 0);
       }},
      {"mutate-in past the atoms",
       {"mutate-in 82"},
       "KDELTAG  --  MUTATE-IN 82 is outside the Atoms 0 to 81"},
      {"negative mutate-in", {"mutate-in -1"}, "MUTATE-IN -1 is outside the Atoms"},
      {"mutate-out past the atoms", {"mutate-in 5", "mutate-out 90"}, "MUTATE-OUT 90 is outside the Atoms"},
      {"mutate-in without a value is present", {"mutate-in"}, "", [] { inuse(1, 0, 1); }},
      {"an unreadable mutate-in value is no mutate-in",
       {"mutate-in abc"},
       "",
       [] {
         // A word that is not a number acts as if the line were absent, whereas a line with no
         // value at all still switches the range on.
         ranges(0, 0, 0, 0, 1, kN);
         inuse(0, 0, 1);
       }},
      {"fast water needs the molecular virial",
       {"fast-water 4"},
       "KDELTAG - water for fast code must  use molecular virial."},
      {"fast water in the mutation region",
       {"molecular-virial", "fast-water 0"},
       "KDELTAG - water for fast code must  not be in mutation region."},
      {"fast water past the atoms",
       {"molecular-virial", "fast-water 82"},
       "KDELTAG - water for fast code is  too high to be in the system."},
      {"fast water and the drawn atoms",
       {"molecular-virial", "fast-water 4", "neighbor-cut 5.0", "neighbor-water-cut 4.5"},
       "",
       [] {
         EXPECT_EQ(mutrange.fastwater, 1);
         EXPECT_EQ(mutrange.fastwateratom, 4);
         // No draw-atom line is given here; the value follows from the first fast-water atom.
         EXPECT_EQ(mutrange.drawatom, 4);
         EXPECT_EQ(fepset.molvirial, 1);
       }},
      {"draw-atom within the system", {"draw-atom 10"}, "", [] { EXPECT_EQ(mutrange.drawatom, 10); }},
      {"spring without both ranges",
       {"spring-mutate 5", "mutate-in 10"},
       "KDELTAG - atoms not defined for MUTATE-IN and MUTATE-OUT simultaneously, no spring allowed"},
      {"spring with both ranges",
       {"spring-mutate 5", "mutate-in 10", "mutate-out 20"},
       "",
       [] {
         EXPECT_EQ(fepset.springmutate, 1);
         EXPECT_DOUBLE_EQ(fepset.springmut, 5.0);
       }},
      {"statistics-file interval 0", {"bedfile-corr-skip 0"}, "KDELTAG - corrb must be greater than 0"},
      {"statistics-file interval 12",
       {"bedfile-corr-skip 12"},
       "KDELTAG - corrb must be a multiple of corrper=   5"},
      {"statistics-file interval 5", {"bedfile-corr-skip 5"}, "", [] { EXPECT_EQ(corrbuf.bedskip, 5); }},
      {"statistics period 0", {"stat-period 0"}, "KDELTAG  --  STAT-PERIOD must be at least 1 Step; 0 Given"},
      {"negative statistics period", {"stat-period -5"}, "STAT-PERIOD must be at least 1 Step"},
      {"statistics period 10", {"stat-period 10"}, "", [] { EXPECT_EQ(mdctl.statperiod, 10); }},
      {"negative earlier steps", {"totnstep -5"}, "KDELTAG  --  TOTNSTEP must not be Negative; -5 Given"},
      {"earlier steps beyond the files' step columns",
       {"totnstep 100000000000001"},
       "KDELTAG  --  TOTNSTEP must be at most 100000000000000; 100000000000001 Given"},
      {"earlier steps beyond the int range",
       {"totnstep 4000000000"},
       "",
       [] { EXPECT_EQ(mdctl.totnstep, 4000000000LL); }},
      {"seeded statistics",
       {"totnstep 1000", "TEMPERATURE 300.0 2.0", "extend"},
       "",
       [] {
         EXPECT_EQ(mdctl.totnstep, 1000);
         EXPECT_EQ(mdctl.extend, 1);
         // The line gives a mean and a deviation, which are turned back into sums over the earlier
         // steps: 1000 * 300 = 300000, and 1000 * (300^2 + 2^2) = 90004000 for the squares.
         EXPECT_DOUBLE_EQ(runsums.sums(6), 300000.0);
         EXPECT_DOUBLE_EQ(runsums.sums2(6), 90004000.0);
       }},
      {"seeds before TOTNSTEP are 0",
       {"temperature 300.0 2.0", "totnstep 1000"},
       "",
       [] {
         // Sums are formed as the line is read, with the step count known so far. TOTNSTEP comes
         // later here, so both are multiplied by 0.
         EXPECT_DOUBLE_EQ(runsums.sums(6), 0.0);
         EXPECT_DOUBLE_EQ(runsums.sums2(6), 0.0);
       }},
      {"a missing seed value is the previous line's",
       {"totnstep 10", "temperature 300 2", "pressure 1.5"},
       "",
       [] {
         EXPECT_DOUBLE_EQ(runsums.sums(12), 15.0);
         // The pressure line has no deviation, so the 2 from the temperature line is used again:
         // 10 * (1.5^2 + 2^2) = 62.5.
         EXPECT_DOUBLE_EQ(runsums.sums2(12), 62.5);
       }},
      {"switch keywords, later lines win",
       {"molecular-scaling", "deltag", "dynamic", "berensen-pressure", "temperature-assign", "correlate",
        "no-correlate", "correlate", "extend", "no-extend", "lambda-mode FAST-CHANGE",
        "applied-pressure 2.5"},
       "",
       [] {
         EXPECT_EQ(fepset.molscaling, 1);
         // The row gives deltag and then dynamic, and the second one decides. In the same way
         // correlate ends on after on, off, on, and extend ends off.
         EXPECT_EQ(fepset.fepmode, 0);
         EXPECT_EQ(ensbl.andersenpres, 0);
         EXPECT_EQ(ensbl.tempscale, 0);
         EXPECT_EQ(fepset.correlate, 1);
         EXPECT_EQ(mdctl.extend, 0);
         EXPECT_EQ(fepset.fastchange, 1);
         EXPECT_DOUBLE_EQ(ensbl.appliedpres, 2.5);
       }},
      {"lambda-mode word as written",
       {"lambda-mode fast-change"},
       "",
       [] { EXPECT_EQ(fepset.fastchange, 0); }},
      {"log atoms",
       {"log-atom 5", "log-atom 82", "log-atom 0"},
       "",
       [&] {
         // Numbers outside 1 to 81 only earn a log line, and the run goes on with the valid atom
         // still flagged.
         EXPECT_EQ(logatom.flag(5), 1);
         EXPECT_EQ(logatom.flag(1), 0);
         const std::string log = get("kd.log");
         EXPECT_NE(log.find("KDELTAG  --  LOG-ATOM 82 is not an Atom of the System; Ignored"),
                   std::string::npos);
         EXPECT_NE(log.find("KDELTAG  --  LOG-ATOM 0 is not an Atom"), std::string::npos);
       }},
      // Check order: the first failing check wins.
      {"alpha before lambda range", {"lj-softcore 0", "lambda 2"}, "Lennard-Jones soft core parameter"},
      {"lambda range before mutation order",
       {"lambda 2", "mutate-in 10", "mutate-out 5"},
       "values of LAMBDA must be between"},
      {"mutation range before fast water", {"mutate-in 90", "fast-water 4"}, "MUTATE-IN 90 is outside"},
      {"fast water before the spring", {"fast-water 4", "spring-mutate 1"}, "must  use molecular virial."},
      {"interval before the statistics period",
       {"bedfile-corr-skip 0", "stat-period 0"},
       "corrb must be greater"},
      // Multicanonical set-up.
      {"multicanonical file",
       {"multicanonical " + path("mc.cfg")},
       "",
       [&] {
         EXPECT_EQ(mcanpar.on, 1);
         // The text after the number on the file's first line is ignored.
         EXPECT_DOUBLE_EQ(mcanpar.mcemin, -120.5);
         EXPECT_DOUBLE_EQ(mcanpar.mcemax, -80.25);
         EXPECT_DOUBLE_EQ(mcanpar.c3, 0.125);
         EXPECT_NE(get("kd.log").find(" Using Multicanonical Ensemble Dynamics "), std::string::npos);
       }},
      {"missing multicanonical file",
       {"multicanonical " + path("none.cfg")},
       "",
       [&] {
         // A missing file is not a refusal: the run starts with the multicanonical mode off, and
         // the log names the file.
         EXPECT_EQ(mcanpar.on, 0);
         EXPECT_NE(get("kd.log").find(" KMCANON -- Error Reading Config File: " + path("none.cfg")),
                   std::string::npos);
       }},
      {"short multicanonical file",
       {"multicanonical " + path("short.cfg")},
       "",
       [&] {
         EXPECT_EQ(mcanpar.on, 0);
         // The third value was stored before the file ran out, but the mode is on only after a
         // complete read.
         EXPECT_DOUBLE_EQ(mcanpar.c0, 1.0);
         EXPECT_NE(get("kd.log").find(" KMCANON -- Error Reading Config File: "), std::string::npos);
       }},
      {"unreadable multicanonical value",
       {"multicanonical " + path("bad.cfg")},
       "",
       [&] {
         EXPECT_EQ(mcanpar.on, 0);
         EXPECT_DOUBLE_EQ(mcanpar.mcemax, -5.0);
         // The unreadable third line leaves its value at zero, while the -5 from the line before
         // has been stored.
         EXPECT_DOUBLE_EQ(mcanpar.c0, 0.0);
       }},
      {"the last multicanonical line wins",
       {"multicanonical " + path("mc.cfg"), "multicanonical " + path("bad.cfg")},
       "",
       [] { EXPECT_EQ(mcanpar.on, 0); }},
      // Integrator keywords and the refusals of the run set-up.
      {"integrator keywords",
       {"integrate verlet", "save-velocity", "save-induced", "tau-temperature 0.5", "tau-pressure 3",
        "compress 0.0001", "friction 20"},
       "",
       [] {
         // The word was given in lower case and is kept in capitals, which is also how the
         // unknown-integrator message prints it.
         EXPECT_TRUE(mdopts.integrate == "VERLET");
         EXPECT_EQ(mdopts.savevelocity, 1);
         EXPECT_EQ(mdopts.saveinduced, 1);
         EXPECT_DOUBLE_EQ(ensbl.tautemp, 0.5);
         EXPECT_DOUBLE_EQ(ensbl.taupres, 3.0);
         EXPECT_DOUBLE_EQ(ensbl.compress, 0.0001);
         EXPECT_DOUBLE_EQ(mdctl.friction, 20.0);
       }},
      {"stochastic turns the box off after the isothermal decision",
       {"integrate stochastic"},
       "",
       [] {
         EXPECT_TRUE(mdopts.integrate == "STOCHASTIC");
         // Stochastic runs switch the periodic bounds off, although the fixture supplies a box.
         EXPECT_EQ(pbcbox.usebounds, 0);
         EXPECT_EQ(ensbl.isothermal, 0);
       }},
      {"unknown integrator",
       {"integrate leapfrog"},
       " MDINIT  --  Unknown Integrator \"LEAPFROG\"; INTEGRATE takes VERLET or STOCHASTIC"},
      {"integrator without a word", {"integrate"}, "Unknown Integrator \"\""},
      {"thermostat time 0",
       {"ensemble NVT", "tau-temperature 0"},
       " MDINIT  --  TAU-TEMPERATURE must be above 0 ps"},
      {"barostat time below 0",
       {"ensemble NPT", "berensen-pressure", "tau-pressure -2"},
       " MDINIT  --  TAU-PRESSURE must be above 0 ps"},
      // Coupling times are refused only where a step uses them.
      {"thermostat time 0 without a thermostat", {"ensemble NVE", "tau-temperature 0"}, ""},
      {"thermostat time 0 in stochastic dynamics", {"integrate stochastic", "tau-temperature 0"}, ""},
      {"barostat time 0 without a barostat", {"ensemble NVT", "tau-pressure 0"}, ""},
      {"barostat time 0 with the piston", {"ensemble NPT", "tau-pressure 0"}, ""},
      {"constant pressure in stochastic dynamics",
       {"ensemble NPT", "integrate stochastic"},
       " MDINIT  --  Constant-Pressure Dynamics is not Available with INTEGRATE STOCHASTIC; Use ENSEMBLE "
       "NVT"},
      {"constant enthalpy in stochastic dynamics",
       {"ensemble NPH", "integrate stochastic"},
       "Constant-Pressure Dynamics is not Available with INTEGRATE STOCHASTIC"},
      {"frame interval under half a step",
       {},
       " DYNAMIC  --  Frame Interval is shorter than Half a Time Step",
       [] {},
       10,
       1.0,
       0.0004},
      {"frame interval of half a step rounds to 1",
       {},
       "",
       [] { EXPECT_EQ(mdctl.iwrite, 1); },
       0,
       1.0,
       0.0005},
      {"too many frames",
       {},
       " DYNAMIC  --  10000 Frames exceed the 9999 that Frame Identifiers can Number",
       [] {},
       10000,
       1.0,
       0.001},
      {"frame interval of 1.5 steps rounds up", {}, "", [] { EXPECT_EQ(mdctl.iwrite, 2); }, 0, 1.0, 0.0015},
      {"a fresh piston run starts from the pressure of its starting state",
       {"ensemble NPH"},
       "",
       [] {
         EXPECT_NE(ensbl.instpres, 0.0);
         // No step is taken, so the state is still the starting one and a fresh pistonPressure()
         // call must reproduce the stored value exactly.
         EXPECT_EQ(ensbl.instpres, pistonPressure());
       }},
      {"an NPT run moves the piston",
       {"ensemble NPT"},
       "",
       [] {
         EXPECT_EQ(pverstep.started, 1);
         EXPECT_NE(ensbl.volspeed, 0.0);
         EXPECT_NE(pbcbox.aaxis, 9.3);
         // The volume is held in two blocks, and after the piston has moved the box both must
         // agree.
         EXPECT_DOUBLE_EQ(ensbl.volume, pbcbox.boxvolume);
       },
       2},
      {"a fixed-volume NPT run keeps its box",
       {"ensemble NPT", "piston-mass 0"},
       "",
       [] {
         // With piston mass 0 the speed must stay exactly zero over both steps; any drift, however
         // small, would change the edge and fail the next line.
         EXPECT_EQ(ensbl.volspeed, 0.0);
         EXPECT_EQ(pbcbox.aaxis, 9.3);
       },
       2},
  };
  // A failed expectation does not stop the loop, and the trace in runCase names the row it came
  // from.
  for (const Case& c : cases) runCase(c);
}

TEST_F(KdeltagTest, ConstantPressureWithoutABoxIsRefused) {
  std::vector<std::string> k;
  // The A-AXIS line is dropped along with PARAMETERS, which leaves the run without a box.
  for (const std::string& l : fixtureLines("wbox.key"))
    if (l.rfind("PARAMETERS", 0) != 0 && l.rfind("A-AXIS", 0) != 0) k.push_back(l);
  // NPH alone is enough to ask for constant pressure, so the refusal does not depend on a
  // thermostat.
  k.push_back("ensemble NPH");
  unit("kd", k, joinedLines(fixtureLines("wbox.xyz")), joinedLines(fixtureLines("wbox.prm")));
  // A barostat without a box would move a volume of zero.
  EXPECT_FALSE(run("kd", 10, 1.0, 0.01, 300.0));
  // The message is checked besides the failed run, since a run could also stop for some other
  // reason.
  EXPECT_NE(get("kd.log").find(" DYNAMIC  --  Constant-Pressure Dynamics needs a Periodic Box"),
            std::string::npos);
}

}  // namespace
}  // namespace mdveltor
