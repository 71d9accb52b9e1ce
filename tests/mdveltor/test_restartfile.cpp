// The restart file: its layout, an exact round trip of every saved value,
// the optional sections read against the current settings, its seal and
// its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "frames_test.h"
#include "mdveltor/dynfile.h"
#include "mdveltor/nblist.h"
#include "mdveltor/startup.h"
#include "platform/recordfile.h"

namespace mdveltor {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class RestartFileTest : public FramesTest {
 protected:
  void read(const std::string& name = "run.dyn") {
    const int unit = freeunit();
    ASSERT_TRUE(rec::open(unit, path(name), rec::Status::Old));
    try {
      readdyn(unit);
    } catch (...) {
      rec::close(unit);
      throw;
    }
    rec::close(unit);
  }
  // Values that stress 17-digit output: thirds, tiny and huge magnitudes,
  // a subnormal, a negative zero, exponents beyond 99.
  void hardValues() {
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 1; i <= atomxyz.n; ++i)
      for (int j = 1; j <= 3; ++j) {
        const double e = std::pow(10.0, static_cast<int>(u(g) * 30));
        velacc.v(j, i) = u(g) * e;
        velacc.a(j, i) = u(g) * 1e5;
        velacc.aold(j, i) = u(g);
      }
    atomxyz.x(1) = -0.0;
    atomxyz.y(1) = std::numeric_limits<double>::denorm_min() * 3;
    atomxyz.z(1) = 1.0e-150 / 3.0;
    velacc.v(1, 2) = 6.02214076e+123;
    velacc.v(2, 2) = std::nextafter(1.0, 2.0);
  }
};

TEST_F(RestartFileTest, PlainRunLayout) {
  system(2);
  pbcbox.aaxis = pbcbox.baxis = pbcbox.caxis = 0;
  frameid(3);
  prtdyn();
  EXPECT_FALSE(exists("run.dyn.tmp"));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], "AppendChecksum run.dyn.tmp 11");
  const std::string text = get("run.dyn");
  ASSERT_GT(text.size(), 32u);
  const std::vector<std::string> l = lines("run.dyn");
  const std::string header = std::string("1-2-3-FF:") + std::string(51, ' ') + "0003";
  EXPECT_EQ(l[0], header);
  EXPECT_EQ(l[1], " Number of Atoms and Title :");
  EXPECT_EQ(l[2], "     2  test chain");
  EXPECT_EQ(l[3], " Periodic Box Dimensions :");
  EXPECT_EQ(l[4], std::string(3, ' ') + "0.00000000000000000D+00" + std::string(3, ' ') +
                      "0.00000000000000000D+00" + std::string(3, ' ') + "0.00000000000000000D+00");
  EXPECT_EQ(l[6], " Current Atomic Positions :");
  // x of atom 1 = 1.25 + 1/3, 17 significant digits in 26 columns.
  EXPECT_EQ(l[7].substr(0, 26), "   0.15833333333333333D+01");
  EXPECT_EQ(l[7].size(), 78u);
  EXPECT_EQ(l[9], " Current Atomic Velocities :");
  EXPECT_EQ(l[12], " Current Atomic Accelerations :");
  EXPECT_EQ(l[15], " Previous Atomic Accelerations :");
  // Without EXTEND and CORRELATE the positions, velocities and the two
  // sets of accelerations come last but for the run sums (one record per
  // quantity and the reassignment difference); a generator not started has
  // no state to carry.
  EXPECT_EQ(l[18], " Run Sums and Reassignment Difference :");
  const std::string body = text.substr(0, text.size() - 32);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 18 + 1 + kStatCount + 1);
  // The seal follows the last line feed.
  EXPECT_EQ(body.back(), '\n');
}

TEST_F(RestartFileTest, EveryValueComesBackBitForBit) {
  system(6);
  hardValues();
  pbcbox.aaxis = 31.123456789012345;
  pbcbox.baxis = 32.0 / 3.0;
  pbcbox.caxis = 33.5;
  pbcbox.alpha = pbcbox.beta = pbcbox.gamma = 90.0;
  ensbl.isobaric = 1;
  ensbl.andersenpres = 1;
  ensbl.instpres = -123.456789e-3 / 7;
  ensbl.volspeed = 1e-9 / 3;
  mdctl.extend = 1;
  // 1000 earlier steps, 5 frames of 5 steps of this unit before this
  // process, 35 steps of this process.
  mdctl.totnstep = 1000;
  mdctl.iwrite = 5;
  fnames.priorframes = 5;
  mdctl.currentstep = 35;
  fepset.correlate = 1;
  for (int k = 1; k <= kStatCount; ++k) {
    runsums.statnames(k).set("Stat_" + std::to_string(k));
    runsums.sums(k) = -1.0e4 / (k + 0.7);
    runsums.sums2(k) = 1.0e8 / (k * k + 0.1);
  }
  runsums.reassign = 0.1 + 0.2;
  rngstate.firstseed = 12345;
  rngstate.seed1 = 2147483562;
  rngstate.seed2 = 7;
  rngstate.lastdraw = 99;
  for (int k = 1; k <= kShuffleSize; ++k) rngstate.shuffle(k) = 1000003 * k;
  rngstate.started = 1;
  rngstate.gausspending = 1;
  rngstate.gaussstored = -1.0 / 3.0;
  corrbuf.points = 7;
  // Every fifth global step of this unit's 60: 1005 ... 1035.
  corrbuf.samples = 12;
  corrbuf.bedskip = 10;
  for (int s = 1; s <= 5; ++s)
    for (int i = 1; i <= 6; ++i) corrbuf.bedseries(i, s) = (i - s) / 19.0;
  for (int s = 1; s <= 5; ++s) {
    corrbuf.sum(s) = s / 3.0;
    corrbuf.sum2(s) = s / 7.0;
    for (int p = 1; p <= 7; ++p) corrbuf.sample(p, s) = (p + s) / 11.0;
    for (int k = 1; k <= 4; ++k) {
      corrbuf.prod(k, s) = (k * s) / 13.0;
      corrbuf.pairsum(k, s) = -(k + s) / 17.0;
    }
  }
  sdwork.refreshed = 1;
  for (int i = 1; i <= 6; ++i) mdctl.fric(i) = 91.0 * i / 7.0;
  nbrlist.built = 1;
  nbrbuild.have = 1;
  for (int i = 1; i <= 6; ++i) {
    nbrbuild.x(i) = atomxyz.x(i) - 1e-3 / 3;
    nbrbuild.y(i) = atomxyz.y(i) + 1e-4 / 7;
    nbrbuild.z(i) = -atomxyz.z(i);
  }
  auto built = std::make_unique<Nbrbuild>(nbrbuild);
  frameid(12);
  prtdyn();

  // Four product and four sum records for seven points.
  const std::vector<std::string> l = lines("run.dyn");
  std::size_t prod = 0, sum = 0;
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (l[i] == " Product Terms of Correlation Variables :") prod = i;
    if (l[i] == " Sum Terms of Correlation Variables :") sum = i;
  }
  ASSERT_GT(prod, 0u);
  EXPECT_EQ(sum - prod, 5u);
  EXPECT_EQ(l[prod + 1].size(), 125u);

  auto xyz = std::make_unique<Atomxyz>(atomxyz);
  auto va = std::make_unique<Velacc>(velacc);
  auto rs = std::make_unique<Runsums>(runsums);
  auto rng = std::make_unique<Rngstate>(rngstate);
  auto cb = std::make_unique<Corrbuf>(corrbuf);
  auto fric = std::make_unique<Mdctl>(mdctl);
  const Pbcbox box = pbcbox;
  const Ensbl ens = ensbl;

  // Into cleared blocks under the same settings.
  for (int i = 1; i <= 6; ++i) atomxyz.x(i) = atomxyz.y(i) = atomxyz.z(i) = 0;
  std::memset(static_cast<void*>(&velacc), 0, sizeof velacc);
  std::memset(static_cast<void*>(&rngstate), 0, sizeof rngstate);
  std::memset(static_cast<void*>(&corrbuf), 0, sizeof corrbuf);
  corrbuf.bedskip = 10;
  for (int k = 1; k <= kStatCount; ++k) runsums.sums(k) = runsums.sums2(k) = 0;
  runsums.reassign = 0;
  mdctl.totnstep = 0;
  for (int i = 1; i <= 6; ++i) mdctl.fric(i) = 0;
  sdwork.refreshed = 0;
  std::memset(static_cast<void*>(&nbrbuild), 0, sizeof nbrbuild);
  nbrlist.built = 0;
  pbcbox.aaxis = pbcbox.baxis = pbcbox.caxis = 0;
  ensbl.instpres = ensbl.volspeed = 0;
  fnames.priorframes = 0;
  read();

  EXPECT_EQ(fnames.priorframes, 12);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_TRUE(sameBits(atomxyz.x(i), xyz->x(i))) << i;
    EXPECT_TRUE(sameBits(atomxyz.y(i), xyz->y(i))) << i;
    EXPECT_TRUE(sameBits(atomxyz.z(i), xyz->z(i))) << i;
    for (int j = 1; j <= 3; ++j) {
      EXPECT_TRUE(sameBits(velacc.v(j, i), va->v(j, i))) << i << " " << j;
      EXPECT_TRUE(sameBits(velacc.a(j, i), va->a(j, i)));
      EXPECT_TRUE(sameBits(velacc.aold(j, i), va->aold(j, i)));
    }
    EXPECT_TRUE(sameBits(mdctl.fric(i), fric->fric(i)));
    EXPECT_TRUE(sameBits(nbrbuild.x(i), built->x(i)));
    EXPECT_TRUE(sameBits(nbrbuild.y(i), built->y(i)));
    EXPECT_TRUE(sameBits(nbrbuild.z(i), built->z(i)));
  }
  EXPECT_EQ(nbrbuild.have, 1);
  EXPECT_TRUE(std::signbit(atomxyz.x(1)));
  EXPECT_TRUE(sameBits(pbcbox.aaxis, box.aaxis));
  EXPECT_TRUE(sameBits(pbcbox.baxis, box.baxis));
  EXPECT_TRUE(sameBits(ensbl.instpres, ens.instpres));
  EXPECT_TRUE(sameBits(ensbl.volspeed, ens.volspeed));
  EXPECT_TRUE(sameBits(ensbl.volume, box.aaxis * box.baxis * box.caxis));
  for (int k = 1; k <= kStatCount; ++k) {
    EXPECT_EQ(runsums.savednames(k).trimmed(), rs->statnames(k).trimmed());
    EXPECT_TRUE(sameBits(runsums.sums(k), rs->sums(k)));
    EXPECT_TRUE(sameBits(runsums.sums2(k), rs->sums2(k)));
  }
  EXPECT_TRUE(sameBits(runsums.reassign, rs->reassign));
  EXPECT_EQ(std::memcmp(&rngstate, rng.get(), offsetof(Rngstate, resumed)), 0);
  EXPECT_EQ(rngstate.extendmissing, 0);
  EXPECT_EQ(rngstate.started, 1);
  EXPECT_EQ(rngstate.gausspending, 1);
  EXPECT_TRUE(sameBits(rngstate.gaussstored, rng->gaussstored));
  EXPECT_EQ(runsums.restored, 1);
  EXPECT_EQ(mdctl.totnstep, 1035);
  EXPECT_EQ(corrbuf.points, 7);
  EXPECT_EQ(corrbuf.samples, 12);
  // The statistics file's series: one entry per 10 of the unit's 60 steps.
  for (int s = 1; s <= 5; ++s)
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(sameBits(corrbuf.bedseries(i, s), cb->bedseries(i, s)));
  for (int s = 1; s <= 5; ++s) {
    EXPECT_TRUE(sameBits(corrbuf.sum(s), cb->sum(s)));
    EXPECT_TRUE(sameBits(corrbuf.sum2(s), cb->sum2(s)));
    for (int p = 1; p <= 7; ++p) EXPECT_TRUE(sameBits(corrbuf.sample(p, s), cb->sample(p, s)));
    for (int k = 1; k <= 4; ++k) {
      EXPECT_TRUE(sameBits(corrbuf.prod(k, s), cb->prod(k, s)));
      EXPECT_TRUE(sameBits(corrbuf.pairsum(k, s), cb->pairsum(k, s)));
    }
  }
  EXPECT_EQ(sdwork.refreshed, 1);

  // Written again from the restored state before a step is taken, the file
  // is the same text.
  const std::string first = get("run.dyn");
  mdctl.currentstep = 0;
  nbrlist.built = 1;  // as the resumed run's first evaluation leaves it
  prtdyn();
  EXPECT_EQ(get("run.dyn"), first);
}

TEST_F(RestartFileTest, MissingTailsWarnAndTheRunGoesOn) {
  system(3);
  frameid(5);
  prtdyn();
  mdctl.extend = 1;
  fepset.correlate = 1;
  read();
  const std::string log = logText();
  EXPECT_NE(log.find("\n READDYN  -- No EXTEND data noted, simulation will restart extending data\n"),
            std::string::npos);
  EXPECT_NE(log.find("\n READDYN  -- No correlation data noted, simulation will restart correlation data\n"),
            std::string::npos);
  EXPECT_EQ(rngstate.extendmissing, 1);
  EXPECT_EQ(fnames.priorframes, 5);
}

TEST_F(RestartFileTest, FileWithoutResumeSectionsReadsAsWritten) {
  // A file as the layout stands, without the resume sections and without a
  // seal, with 16-digit values.
  system(1);
  put("old.dyn", std::string(60, 'X') +
                     "0012\n Number of Atoms and Title :\n     1\n"
                     " Periodic Box Dimensions :\n"
                     "    0.0000000000000000D+00    0.0000000000000000D+00    0.0000000000000000D+00\n"
                     "    0.0000000000000000D+00    0.0000000000000000D+00    0.0000000000000000D+00\n"
                     " Current Atomic Positions :\n"
                     "    0.1000000000000000D+01   -0.2500000000000000D+01    0.3000000000000000D+02\n"
                     " Current Atomic Velocities :\n"
                     "    0.1000000000000000D+00    0.0000000000000000D+00    0.0000000000000000D+00\n"
                     " Current Atomic Accelerations :\n"
                     "    0.0000000000000000D+00    0.1000000000000000D+01    0.0000000000000000D+00\n"
                     " Previous Atomic Accelerations :\n"
                     "    0.0000000000000000D+00    0.0000000000000000D+00    0.1000000000000000D+01\n");
  sdwork.refreshed = 0;
  read("old.dyn");
  // Without the generator and run-sum sections the generator starts from
  // RANDOMSEED and the sums from nothing, as before.
  EXPECT_EQ(rngstate.started, 0);
  EXPECT_EQ(runsums.restored, 0);
  EXPECT_EQ(fnames.priorframes, 12);
  EXPECT_EQ(atomxyz.y(1), -2.5);
  EXPECT_EQ(velacc.v(1, 1), 0.1);
  EXPECT_EQ(velacc.aold(3, 1), 1.0);
  EXPECT_EQ(sdwork.refreshed, 0);
}

// The generator's state words index its shuffle table: a word outside its
// sequence's range ends the run with a line instead of reading out of the
// table; the words as written read back whole.
TEST_F(RestartFileTest, GeneratorStateOutOfRangeEndsTheRun) {
  system(2);
  rngstate.started = 1;
  rngstate.firstseed = 5;
  rngstate.seed1 = rngstate.seed2 = rngstate.lastdraw = 1234;
  for (int k = 1; k <= kShuffleSize; ++k) rngstate.shuffle(k) = k;
  prtdyn();
  const std::string good = get("run.dyn");
  const std::size_t at = good.find(std::string(kDynGeneratorTitle));
  ASSERT_NE(at, std::string::npos);
  const std::size_t words = good.find('\n', at) + 1;  // the record of the four words
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"table selector 0",
       "                   5                1234                1234                   0"},
      {"table selector at the modulus",
       "                   5                1234                1234          2147483563"},
      {"negative second sequence",
       "                   5                1234               -1234                1234"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = "bad" + std::to_string(++n) + ".log";
    rec::close(iochan.logunit);
    openLog(log);
    std::string bad = good;
    bad.replace(words, bad.find('\n', words) - words, c.record);
    put("bad.dyn", bad.substr(0, bad.size() - 32));
    rngstate.started = 0;
    EXPECT_THROW(read("bad.dyn"), EngineFatal);
    EXPECT_NE(get(log).find(" READDYN  --  Random Number Generator State out of Range in the Restart File"),
              std::string::npos);
  }
  rngstate.started = 0;
  rngstate.lastdraw = 0;
  read();
  EXPECT_EQ(rngstate.started, 1);
  EXPECT_EQ(rngstate.lastdraw, 1234);
  EXPECT_EQ(rngstate.shuffle(32), 32);
}

TEST_F(RestartFileTest, WrongAtomCountEndsTheRun) {
  system(4);
  prtdyn();
  atomxyz.n = 3;
  EXPECT_THROW(read(), EngineFatal);
  EXPECT_NE(logText().find("\n READDYN  --  Restart File has Incorrect Number of Atoms\n"),
            std::string::npos);
}

TEST_F(RestartFileTest, UnreadableRecordNamesItsAtom) {
  system(4);
  prtdyn();
  std::string text = get("run.dyn");
  const std::size_t velocities = text.find(" Current Atomic Velocities :");
  const std::size_t third = velocities + 29 + 2 * 79;  // third velocity record
  text.replace(third + 3, 5, "x.yz!");
  put("run.dyn", text);
  EXPECT_THROW(read(), EngineFatal);
  EXPECT_NE(logText().find(" READDYN  --  Error in Dynamics Restart File at Atom     3\n"),
            std::string::npos);
}

// Values that index, count or divide are checked as they are read: a sealed
// file can still be wrong (a stale or foreign seal, a writer's fault), and
// such a file is refused like an unreadable one.
TEST_F(RestartFileTest, OutOfRangeValuesAreRefusedWithTheRecordIndex) {
  struct Case {
    const char* what;
    void (*spoil)();
    int index;
  };
  const Case cases[] = {
      {"last draw past the table", [] { rngstate.lastdraw = 2147483647; }, 0},
      {"last draw below 0", [] { rngstate.lastdraw = -5; }, 0},
      {"all generator words 0 but one table entry",
       [] {
         rngstate.firstseed = rngstate.seed1 = rngstate.seed2 = rngstate.lastdraw = 0;
         for (int k = 1; k <= kShuffleSize; ++k) rngstate.shuffle(k) = k == 3 ? 5 : 0;
       },
       0},
      {"negative first state", [] { rngstate.seed1 = -2147483647; }, 0},
      {"second state 0", [] { rngstate.seed2 = 0; }, 0},
      {"table entry 12 negative", [] { rngstate.shuffle(12) = -1; }, 12},
      {"table entry 32 past the modulus", [] { rngstate.shuffle(32) = 2147483647; }, 32},
      {"negative earlier steps", [] { mdctl.totnstep = -1; }, 0},
      {"box length 0 in a periodic run",
       [] {
         pbcbox.usebounds = 1;
         pbcbox.baxis = 0.0;
       },
       0},
      {"box length not a number",
       [] {
         pbcbox.usebounds = 1;
         pbcbox.caxis = std::numeric_limits<double>::quiet_NaN();
       },
       0},
      {"angles of no cell",
       [] {
         pbcbox.usebounds = 1;
         pbcbox.alpha = pbcbox.beta = pbcbox.gamma = 0.0;
       },
       0},
      {"more correlation samples than steps can give",
       [] {
         mdctl.extend = 0;
         corrbuf.samples = 2147483647 / 5 + 1;
       },
       0},
  };
  for (const Case& c : cases) {
    system(2);
    pbcbox.aaxis = pbcbox.baxis = pbcbox.caxis = 20.0;
    pbcbox.alpha = pbcbox.beta = pbcbox.gamma = 90.0;
    pbcbox.usebounds = 0;
    mdctl.extend = 1;
    mdctl.totnstep = 100;
    fepset.correlate = 1;
    corrbuf.points = 3;
    corrbuf.samples = 20;
    rngstate.firstseed = 5;
    rngstate.seed1 = rngstate.seed2 = rngstate.lastdraw = 77;
    for (int k = 1; k <= kShuffleSize; ++k) rngstate.shuffle(k) = 1000 + k;
    c.spoil();
    prtdyn();
    const std::string index = std::string(" READDYN  --  Error in Dynamics Restart File at Atom") +
                              (c.index < 10 ? "     " : "    ") + std::to_string(c.index) + "\n";
    // The refusal ends the run and closes the log: a fresh one per case.
    rec::close(iochan.logunit);
    openLog();
    EXPECT_THROW(read(), EngineFatal) << c.what;
    EXPECT_NE(logText().find(index), std::string::npos) << c.what << "\n" << logText();
  }
}

TEST_F(RestartFileTest, GeneratorNeverStartedIsTaken) {
  // A run that drew nothing before its frame (no temperature, a plain
  // Verlet step) writes every generator word as 0.
  system(2);
  mdctl.extend = 1;
  mdctl.totnstep = 10;
  rngstate = Rngstate{};
  prtdyn();
  rngstate.seed1 = 3;
  read();
  EXPECT_EQ(rngstate.seed1, 0);
  EXPECT_EQ(rngstate.lastdraw, 0);
  EXPECT_EQ(mdctl.totnstep, 10);
}

TEST_F(RestartFileTest, FileEndingInsideASectionEndsTheRun) {
  system(4);
  prtdyn();
  std::string text = get("run.dyn");
  put("run.dyn", text.substr(0, text.find(" Current Atomic Accelerations :")));
  EXPECT_THROW(read(), EngineFatal);
  EXPECT_NE(logText().find(" READDYN  --  Error in Dynamics Restart File at Atom     0\n"),
            std::string::npos);
}

TEST_F(RestartFileTest, ShorterRewriteLeavesNoTrace) {
  system(3);
  mdctl.extend = 1;
  frameid(1);
  prtdyn();
  const std::size_t longer = get("run.dyn").size();
  mdctl.extend = 0;
  frameid(2);
  prtdyn();
  const std::string shorter = get("run.dyn");
  EXPECT_LT(shorter.size(), longer);
  EXPECT_EQ(shorter.find("Saved Thermodynamic"), std::string::npos);
  std::remove(path("run.dyn").c_str());
  prtdyn();
  EXPECT_EQ(get("run.dyn"), shorter);
}

// Each frame writes over the restart file of an earlier one in place: what
// lies on disk after that is byte for byte what a first write gives, with
// one seal, whether the earlier file was longer, shorter or as long.
TEST_F(RestartFileTest, RewritingAnEarlierFileGivesTheSameBytesAsAFirstWrite) {
  system(4);
  const struct {
    int extend;
    int natoms;
  } frames[] = {{1, 4}, {0, 4}, {0, 4}, {1, 3}, {1, 4}, {0, 2}};
  std::string previous, spare(100000, 'x');
  int k = 0;
  for (const auto& f : frames) {
    ++k;
    mdctl.extend = f.extend;
    atomxyz.n = f.natoms;
    atomxyz.x(1) = 1.0 / (k + 2.0);
    velacc.v(2, 1) = -k * 1e-3 / 7.0;
    frameid(k);
    std::remove(path("run.dyn").c_str());
    std::remove(path("run.dyn.tmp").c_str());
    prtdyn();
    const std::string first = get("run.dyn");
    put("run.dyn", previous);
    put("run.dyn.tmp", spare);
    prtdyn();
    EXPECT_EQ(get("run.dyn"), first) << "frame " << k;
    spare = previous;
    previous = first;
  }
}

TEST_F(RestartFileTest, LongBaseNameReachesTheShellWhole) {
  const std::string base = dir_ + "/" + std::string(60 - dir_.size() - 1, 'b');
  ASSERT_EQ(base.size(), 60u);
  system(2, base);
  prtdyn();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], "AppendChecksum " + base + ".dyn.tmp 68");
  EXPECT_TRUE(std::filesystem::exists(base + ".dyn"));
}

TEST_F(RestartFileTest, FailuresEndTheRunAndKeepTheOldFile) {
  system(2);
  prtdyn();
  const std::string before = get("run.dyn");
  // A seal that fails leaves the previous restart file in place.
  g_appendResult = 0;
  frameid(9);
  EXPECT_THROW(prtdyn(), EngineFatal);
  EXPECT_EQ(g_localCalls, 1);
  EXPECT_EQ(g_faultyCalls, 0);
  EXPECT_EQ(get("run.dyn"), before);
  EXPECT_FALSE(exists("run.dyn.tmp"));
  EXPECT_NE(logText().find(" PRTDYN  --  Unable to Seal the Restart File run.dyn.tmp"), std::string::npos);
}

TEST_F(RestartFileTest, UnwritableDirectoryEndsTheRun) {
  system(2);
  fnames.basename = "nowhere/run.xyz";
  fnames.baselen = 11;
  EXPECT_THROW(prtdyn(), EngineFatal);
  EXPECT_EQ(g_localCalls, 1);
  EXPECT_EQ(g_faultyCalls, 0);
  EXPECT_NE(logText().find(" PRTDYN  --  Unable to Write the Restart File nowhere/run.dyn.tmp"),
            std::string::npos);
}

}  // namespace
}  // namespace mdveltor
