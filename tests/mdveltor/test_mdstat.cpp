// Run statistics: period and final averages and deviations, statistics
// continued from earlier runs, the conserved energy, the frame identifier
// and the correlation analysis, each against a direct computation on
// synthetic sequences fed to mdstat; the statistics file of a fixed-seed run
// against its golden copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mdveltor/dynamics.h"
#include "run_test.h"

namespace mdveltor {
namespace {

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct Step {
  double etot, epot, ekin, temp;
};

// A deterministic sequence for step k.
Step synthetic(int k) {
  const double epot = -100.0 + 3.0 * std::sin(0.9 * k) + 0.01 * k;
  const double ekin = 40.0 + 2.0 * std::cos(1.7 * k);
  return {epot + ekin, epot, ekin, 300.0 + 7.0 * std::sin(0.37 * k + 1.0)};
}

struct Moments {
  double a, d;
};

Moments direct(const std::vector<double>& x) {
  double s = 0, s2 = 0;
  for (double v : x) s += v, s2 += v * v;
  const double a = s / x.size();
  const double var = s2 / x.size() - a * a;
  return {a, var > 0 ? std::sqrt(var) : 0.0};
}

// The (average, deviation) pairs of a report label in log order: each line
// "<label>  <average> ... (+/- <deviation>)".
std::vector<Moments> reported(const std::string& log, const std::string& label) {
  std::vector<Moments> out;
  std::string start(1, '\n');
  start += label;
  const char* space = " \t\n\r\f\v";
  std::size_t at = log.find(start);
  while (at != std::string::npos) {
    std::size_t next = at + 1;
    std::size_t p = at + start.size();
    const std::size_t avg = log.find_first_not_of(' ', p);
    if (avg != std::string::npos && avg > p) {
      const std::size_t avgEnd = log.find_first_of(space, avg);
      const std::size_t open =
          avgEnd == std::string::npos || log[avgEnd] != ' ' ? avgEnd : log.find('(', avgEnd);
      if (open != std::string::npos && log.compare(open, 4, "(+/-") == 0) {
        const std::size_t dev = log.find_first_not_of(' ', open + 4);
        const std::size_t devEnd =
            dev == std::string::npos ? dev : std::min(log.find_first_of(space, dev), log.size());
        const std::size_t close = dev == std::string::npos ? dev : log.rfind(')', devEnd - 1);
        if (close != std::string::npos && close > dev && close >= open + 4) {
          out.push_back({std::stod(log.substr(avg, avgEnd - avg)), std::stod(log.substr(dev, close - dev))});
          next = close + 1;
        }
      }
    }
    at = log.find(start, next);
  }
  return out;
}

class MdstatTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    openLog();
    atomxyz.n = 3;
    molinfo.nmolecules = 1;
    mdctl.runheader.set("1-2-3-FF:");
    mdctl.iwrite = 10;
    mdctl.statperiod = 10;
    corrbuf.bedskip = 100;
    fnames.basename = path("s");
    fnames.baselen = static_cast<int>(fnames.basename.size());
    for (int k = 1; k <= kStatCount; ++k) runsums.statnames(k).set(std::string(1, 'X') + std::to_string(k));
  }
  // Feeds steps first..last of a run of nsteps.
  void feed(int first, int last, int nsteps, double dt = 0.002) {
    mdctl.nsteps = nsteps;
    for (int k = first; k <= last; ++k) {
      const Step s = synthetic(k);
      mdctl.currentstep = k;
      mdstat(dt, s.etot, s.epot, s.ekin, s.temp, 0.0);
    }
  }
  std::vector<double> series(int from, int to, double Step::*m) {
    std::vector<double> x;
    for (int k = from; k <= to; ++k) x.push_back(synthetic(k).*m);
    return x;
  }
};

void expectReport(const std::vector<Moments>& got, std::size_t at, const Moments& want, double tol) {
  ASSERT_GT(got.size(), at);
  EXPECT_NEAR(got[at].a, want.a, tol);
  EXPECT_NEAR(got[at].d, want.d, tol);
}

TEST_F(MdstatTest, PeriodAndFinalReportsMatchDirectAverages) {
  feed(1, 25, 25);
  const std::string log = logText();
  EXPECT_NE(log.find(" Values over the last       10 out of      10 Dynamics Steps"), std::string::npos);
  EXPECT_NE(log.find(" Values over the last       10 out of      20 Dynamics Steps"), std::string::npos);
  EXPECT_NE(log.find(" Cumulative Time              0.0400 Picosecond"), std::string::npos);
  EXPECT_NE(log.find(" Final Values over the last       25 out of      25 Dynamics Steps"),
            std::string::npos);
  const auto total = reported(log, " Total Energy"), temp = reported(log, " Temperature");
  const auto pot = reported(log, " Potential Energy"), kin = reported(log, " Kinetic Energy");
  ASSERT_EQ(total.size(), 3u);
  // Each period covers exactly its own ten steps; the final report all 25.
  expectReport(total, 0, direct(series(1, 10, &Step::etot)), 6e-5);
  expectReport(total, 1, direct(series(11, 20, &Step::etot)), 6e-5);
  expectReport(total, 2, direct(series(1, 25, &Step::etot)), 6e-5);
  expectReport(pot, 1, direct(series(11, 20, &Step::epot)), 6e-5);
  expectReport(kin, 2, direct(series(1, 25, &Step::ekin)), 6e-5);
  expectReport(temp, 1, direct(series(11, 20, &Step::temp)), 6e-3);
  expectReport(temp, 2, direct(series(1, 25, &Step::temp)), 6e-3);
  // The run sums are kept in runsums.
  double s = 0, s2 = 0;
  for (double v : series(1, 25, &Step::temp)) s += v, s2 += v * v;
  EXPECT_NEAR(runsums.sums(6), s, 1e-9 * s);
  EXPECT_NEAR(runsums.sums2(6), s2, 1e-9 * s2);
  // One molecule: no intermolecular energy; no free-energy or volume terms.
  EXPECT_EQ(log.find(" Intermolecular"), std::string::npos);
  EXPECT_EQ(log.find(" Pressure"), std::string::npos);
  EXPECT_EQ(log.find(" dH/d(l)(c)"), std::string::npos);
}

TEST_F(MdstatTest, StepLinesAndLoggedAtoms) {
  msgctl.verbose = 1;
  logatom.flag(2) = 1;
  atprops.name(2).set("OW");
  atomxyz.x(2) = 1.5;
  atomxyz.y(2) = -2.25;
  atomxyz.z(2) = 3.0;
  feed(1, 10, 20);
  const std::string log = logText();
  // (I10,2F14.4,F12.4,F11.2) for every step.
  char want[100];
  const Step s3 = synthetic(3);
  std::snprintf(want, sizeof want, "\n%10d%14.4f%14.4f%12.4f%11.2f\n", 3, s3.etot, s3.epot, s3.ekin, s3.temp);
  EXPECT_NE(log.find(want), std::string::npos) << want;
  // The logged atom with the period report only.
  EXPECT_EQ(count(log, "\n Atom     2  OW     1.500000   -2.250000    3.000000\n"), 1) << log;
}

TEST_F(MdstatTest, PeriodOfOneReportsEveryStepAlone) {
  mdctl.statperiod = 1;
  feed(1, 4, 4);
  const auto total = reported(logText(), " Total Energy");
  ASSERT_EQ(total.size(), 5u);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_NEAR(total[k - 1].a, synthetic(k).etot, 6e-5);
    EXPECT_EQ(total[k - 1].d, 0.0);
  }
}

TEST_F(MdstatTest, ShortRunHasOnlyItsFinalReport) {
  feed(1, 7, 7);
  const std::string log = logText();
  EXPECT_EQ(log.find("\n Values over the last"), std::string::npos);
  EXPECT_NE(log.find(" Final Values over the last        7 out of       7 Dynamics Steps"),
            std::string::npos);
  // One molecule: the intermolecular line of the file carries 0 and 0.
  EXPECT_NE(
      get("s.bed").find("\nIntermolecular          0.0000000000000000D+00          0.0000000000000000D+00\n"),
      std::string::npos)
      << get("s.bed");
}

// A statistics file that cannot be written whole is not handed over for
// its digest: the run ends.
TEST_F(MdstatTest, StatisticsFileWriteFailureEndsTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", path("s.bed"));
  EXPECT_THROW(feed(1, 7, 7), EngineFatal);
  // A full disk is no fault of the unit: the shell keeps it for a later start.
  EXPECT_EQ(g_localCalls, 1);
  EXPECT_EQ(g_faultyCalls, 0);
  EXPECT_TRUE(g_checksummed.empty());
  EXPECT_NE(get("t.log").find(" MDSTAT  --  Error Writing the Statistics File " + path("s.bed")),
            std::string::npos);
}

TEST_F(MdstatTest, ExtendedRunsAverageOverTheEarlierStepsToo) {
  for (int extend : {1, 0}) {
    SCOPED_TRACE(extend);
    resetEngineState();
    SetUp();
    mdctl.statperiod = 50000;
    mdctl.totnstep = 1000;
    mdctl.extend = extend;
    // Seeds as the statistic-name keyword lines leave them: average 250 K,
    // deviation 4 K over 1000 steps.
    runsums.sums(6) = 1000 * 250.0;
    runsums.sums2(6) = 1000 * (250.0 * 250.0 + 16.0);
    feed(1, 500, 500);
    const std::string log = logText();
    const std::vector<double> t = series(1, 500, &Step::temp);
    double s = 0, s2 = 0;
    for (double v : t) s += v, s2 += v * v;
    const Moments got = reported(log, " Temperature").at(0);
    if (extend != 0) {
      EXPECT_NE(log.find(" Final Values over the last     1500 out of    1500 Dynamics Steps"),
                std::string::npos);
      const double a = (1000 * 250.0 + s) / 1500;
      const double d = std::sqrt((1000 * (250.0 * 250.0 + 16.0) + s2) / 1500 - a * a);
      EXPECT_NEAR(got.a, a, 6e-3);
      EXPECT_NEAR(got.d, d, 6e-3);
      EXPECT_NEAR(runsums.sums(6), 1000 * 250.0 + s, 1e-6);
    } else {
      EXPECT_NE(log.find(" Final Values over the last      500 out of    1500 Dynamics Steps"),
                std::string::npos);
      expectReport({got}, 0, direct(t), 6e-3);
    }
    EXPECT_NE(log.find(" Cumulative Time              3.0000 Picosecond"), std::string::npos);
  }
}

TEST_F(MdstatTest, ConservedEnergyCountsThePistonOnce) {
  // A piston step hands over a total that holds the PV term and the piston's
  // kinetic energy already.
  ensbl.pvterm = 2.0;
  ensbl.pistonkin = 1.0;
  runsums.reassign = 0.5;
  feed(1, 5, 5);
  double s = 0;
  for (double v : series(1, 5, &Step::etot)) s += v + 0.5;
  EXPECT_NEAR(runsums.sums(1), s, 1e-9);
}

TEST_F(MdstatTest, IsobaricRunsCollectPressureDensityAndVolume) {
  ensbl.isobaric = 1;
  ensbl.andersenpres = 0;
  pbcbox.boxvolume = 1000.0;
  molinfo.totalmass = 602.2045;
  mdctl.nsteps = 3;
  for (int k = 1; k <= 3; ++k) {
    mdctl.currentstep = k;
    mdstat(0.001, -10.0, -20.0, 10.0, 300.0, 10.0 * k);
  }
  const std::string log = logText();
  expectReport(reported(log, " Pressure"), 0, direct({10, 20, 30}), 6e-4);
  // 602.2045 amu in 1000 cubic angstrom: 1.00000 g/cc.
  expectReport(reported(log, " Density"), 0, {602.2045 * 1.660565472360303e-24 / 1e-21, 0.0}, 6e-6);
  expectReport(reported(log, " Volume"), 0, {0.6022045, 0.0}, 6e-4);
}

TEST_F(MdstatTest, FrameIdentifierCountsEarlierFrames) {
  fnames.priorframes = 3;
  mdctl.iwrite = 50;
  feed(100, 100, 200);
  const std::string id(mdctl.frameid.view());
  EXPECT_EQ(id.substr(0, 60), std::string("1-2-3-FF:") + std::string(51, ' '));
  EXPECT_EQ(id.substr(60), "0005");
}

TEST(CorrelationTime, IntegratesWhileAboveTheCutAndAddsTheTail) {
  const double a[] = {1.0, 0.189, -1.12};
  EXPECT_NEAR(correlationTime(a, 3, 0.02), 0.5 * 0.02 * (1.0 + 0.189), 1e-15);
  const double b[] = {1.0, 0.075, -1.06};
  EXPECT_DOUBLE_EQ(correlationTime(b, 3, 0.02), 0.0010000000149011613);
  const double zero[] = {0.0, 0.0, 0.0};
  EXPECT_EQ(correlationTime(zero, 3, 0.02), 0.0);
  // Three lags above the cut, then two small positive ones.
  const double c[] = {1.0, 0.6, 0.3, 0.05, 0.02, -0.1, 0.3};
  EXPECT_NEAR(correlationTime(c, 7, 0.1),
              0.1 * (1.0 + 0.6 + 0.3) - 0.05 * 1.0 - 0.05 * 0.3 + 2 * 0.1 * double(0.05f), 1e-15);
}

// Autocorrelation of the sampled series by its definition, over all samples.
std::vector<double> autocorrelation(const std::vector<double>& x, int lags) {
  const double c = static_cast<double>(x.size());
  double m = 0, m2 = 0;
  for (double v : x) m += v, m2 += v * v;
  m /= c;
  const double var = m2 / c - m * m;
  std::vector<double> r(lags, 0.0);
  for (int k = 0; k < lags; ++k) {
    const std::size_t lag = 2 * k;
    double p = 0, s = 0;
    for (std::size_t i = lag; i < x.size(); ++i) p += x[i] * x[i - lag], s += x[i] + x[i - lag];
    const double n = c - lag;
    r[k] = var < 1e-15 ? 0.0 : (p / n + m * m - m * s / n) / var;
  }
  return r;
}

class CorrelateTest : public MdstatTest {
 protected:
  // One sample every 5 steps: series 1 an autoregressive sequence, series 2
  // a slow oscillation; the others stay 0 outside free-energy mode.
  std::vector<double> x1, x2;
  void sampleRun(int nsteps, double dt) {
    fepset.correlate = 1;
    mdctl.statperiod = 1000000;
    mdctl.nsteps = nsteps;
    unsigned state = 12345;
    double ar = 0;
    for (int k = 1; k <= nsteps; ++k) {
      if (k % 5 == 0) {
        state = state * 1103515245u + 12345u;
        ar = 0.8 * ar + (static_cast<double>((state >> 8) & 0xffff) / 65536.0 - 0.5);
        fepset.dhdlchg = ar;
        fepset.dhdlvdw = std::sin(0.05 * k) + 2.0;
        x1.push_back(fepset.dhdlchg);
        x2.push_back(fepset.dhdlvdw);
      }
      mdctl.currentstep = k;
      mdstat(dt, -1.0, -2.0, 1.0, 300.0, 0.0);
    }
  }
};

TEST_F(CorrelateTest, TimesAveragesAndFunctionsMatchTheirDefinitions) {
  const double dt = 0.002;
  sampleRun(5000, dt);
  const Corrbuf& c = corrbuf;
  ASSERT_EQ(c.samples, 1000);
  ASSERT_EQ(c.points, 1000);
  const int lags = (1000 - 1) / 2 + 1;
  const std::string log = logText();
  for (int s = 1; s <= 2; ++s) {
    const std::vector<double>& x = s == 1 ? x1 : x2;
    const std::vector<double> r = autocorrelation(x, lags);
    EXPECT_NEAR(c.corrtime(s), correlationTime(r.data(), lags, 10 * dt), 1e-9) << s;
    double m = 0, m2 = 0;
    for (double v : x) m += v, m2 += v * v;
    m /= x.size();
    EXPECT_NEAR(c.average(s), m, 1e-12);
    EXPECT_NEAR(c.variance(s), m2 / x.size() - m * m, 1e-12);
    EXPECT_GT(c.corrtime(s), 0.0);
  }
  // The AR(1) series of factor 0.8 per sample: R(lag 2) near 0.64.
  EXPECT_NEAR(autocorrelation(x1, 2)[1], 0.64, 0.08);
  // Constant series: variance 0, autocorrelation 0, time 0.
  for (int s = 3; s <= 5; ++s) {
    EXPECT_EQ(c.corrtime(s), 0.0);
    EXPECT_EQ(c.variance(s), 0.0);
  }
  EXPECT_TRUE(c.names(1) == "dHdLc");
  EXPECT_TRUE(c.names(5) == "volr");
  // The log's table: lag 0 first, every function 1 there but the constant ones.
  EXPECT_NE(log.find(" Correlation Times:\n           5"), std::string::npos);
  EXPECT_NE(log.find(" Autocorrelation Functions :\n      0.0000  1.0000  1.0000  0.0000  0.0000  0.0000\n"),
            std::string::npos);
  const std::vector<double> r1 = autocorrelation(x1, lags);
  char line[64];
  std::snprintf(line, sizeof line, "\n%12.4f%8.4f", 1 * 10 * dt, r1[1]);
  EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(CorrelateTest, LongRunsKeepTheLatestSamplesAndCapTheFileSeries) {
  corrbuf.bedskip = 5;
  sampleRun(5 * 10005, 0.001);
  const Corrbuf& c = corrbuf;
  EXPECT_EQ(c.samples, 10005);
  EXPECT_EQ(c.points, 10000);
  // Oldest first: the window begins with sample 6.
  EXPECT_EQ(c.sample(1, 1), x1[5]);
  EXPECT_EQ(c.sample(10000, 1), x1.back());
  // Means over every sample taken.
  double m = 0;
  for (double v : x1) m += v;
  EXPECT_NEAR(c.average(1), m / x1.size(), 1e-12);
  const std::string log = logText();
  EXPECT_EQ(count(log, " CORRELATE  --  Statistics File Series Full at 10000 Entries"), 1);
  // 5000 lags in the table.
  const std::size_t table = log.find(" Autocorrelation Functions :\n");
  ASSERT_NE(table, std::string::npos);
  int rows = 0;
  for (std::size_t p = log.find('\n', table); p != std::string::npos && p + 1 < log.size();
       p = log.find('\n', p + 1))
    ++rows;
  EXPECT_EQ(rows, 5000);
  // The statistics file carries the first 10000 entries of each series.
  const std::vector<std::string> bed = lines("s.bed");
  ASSERT_GT(bed.size(), 10000u);
  EXPECT_NE(bed[bed.size() - 10001].find("SkipTerm:"), std::string::npos);
  EXPECT_EQ(c.bedlength, 10000);
}

TEST_F(CorrelateTest, StepCountNotAMultipleOfFiveLeavesTheAnalysisOut) {
  corrbuf.bedskip = 5;
  sampleRun(23, 0.001);
  EXPECT_EQ(corrbuf.samples, 4);
  EXPECT_EQ(corrbuf.corrtime(1), 0.0);
  // The analysis results stay 0; the series lines are written.
  const std::string bed = get("s.bed");
  EXPECT_NE(bed.find("\nCorrTime:1:dHdLc           0.000000\n"), std::string::npos) << bed;
  EXPECT_EQ(logText().find(" Correlation Times:"), std::string::npos);
  // Four series lines (23 div 5).
  EXPECT_NE(bed.find("SkipTerm:  0.005000\n"), std::string::npos);
}

// The statistics file of a fixed-seed run of the fixture box, with every
// optional block a Verlet run can have: thermostat, free energy, correlation.
TEST_F(RunTest, StatisticsFileMatchesItsGoldenCopy) {
  std::vector<std::string> k;
  for (const std::string& l : fixtureLines("wbox.key"))
    if (l.rfind("PARAMETERS", 0) != 0) k.push_back(l);
  for (const char* l :
       {"randomseed 4711", "ensemble NVT", "correlate", "bedfile-corr-skip 5", "stat-period 10", "deltag",
        "mutate-in 3", "lambda 0.5 0 0.5 0", "lambda-minus 0.45 0 0.45 0", "lambda-plus 0.55 0 0.55 0"})
    k.push_back(l);
  unit("g", k, joinedLines(fixtureLines("wbox.xyz")), joinedLines(fixtureLines("wbox.prm")));
  // An older, longer file is replaced whole.
  put("g.bed", std::string(200000, 'x'));
  ASSERT_TRUE(run("g", 40, 1.0, 0.02, 300.0)) << get("g.log");
  const std::string bed = get("g.bed");
  // The statistics file is sealed once, before the restart file of the last
  // frame (restart files are sealed at every frame besides): a restart file
  // that counts the last frame never lacks its statistics file.
  std::vector<std::string> beds;
  for (const std::string& name : g_checksummed)
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".bed") == 0) beds.push_back(name);
  ASSERT_EQ(beds.size(), 1u);
  EXPECT_EQ(beds[0], path("g.bed"));
  ASSERT_GE(g_checksummed.size(), 2u);
  EXPECT_EQ(g_checksummed[g_checksummed.size() - 2], path("g.bed"));
  EXPECT_EQ(g_checksummed.back(), path("g.dyn.tmp"));
  const std::string golden = std::string(QRV_TEST_DATA) + "/md/wbox-nvt-fep.bed";
  if (std::getenv("QRV_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << bed;
  std::ifstream f(golden, std::ios::binary);
  std::stringstream want;
  want << f.rdbuf();
  EXPECT_EQ(bed, want.str());
  EXPECT_EQ(bed.substr(0, 64), std::string("1-2-3-FF:") + std::string(51, ' ') + "0002");
}

// A stochastic run names its friction and, its box switched off, writes no
// box lengths.
TEST_F(RunTest, StochasticStatisticsFileNamesTheFriction) {
  std::vector<std::string> k;
  for (const std::string& l : fixtureLines("wbox.key"))
    if (l.rfind("PARAMETERS", 0) != 0) k.push_back(l);
  k.push_back("integrate stochastic");
  k.push_back("friction 20");
  unit("sd", k, joinedLines(fixtureLines("wbox.xyz")), joinedLines(fixtureLines("wbox.prm")));
  ASSERT_TRUE(run("sd", 5, 1.0, 0.005, 300.0));
  const std::string bed = get("sd.bed");
  EXPECT_NE(bed.find("\nStochFriction                     20.0000\n"), std::string::npos) << bed;
  EXPECT_EQ(bed.find("+A-AXIS"), std::string::npos);
  EXPECT_NE(bed.find("\nTotNStep                          5\n"), std::string::npos);
}

}  // namespace
}  // namespace mdveltor
