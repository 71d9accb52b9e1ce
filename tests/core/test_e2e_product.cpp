// The product qrvcore on a small real unit (27 rigid waters, 20 frames of 5
// steps): an uninterrupted run, a unit killed right after its last frame,
// and a unit killed with SIGKILL at random points and restarted each time,
// which must end with 100, never lose an archived frame and write the same
// frames as the uninterrupted run.
#include <sys/statvfs.h>

#include <random>

#include "e2e_support.h"

using namespace e2e;

namespace {

const std::string kProduct = QRV_PRODUCT_CORE;
constexpr uint32_t kFrames = 20;
#ifdef QRV_SANITIZED
constexpr int kKills = 5;
#else
constexpr int kKills = 20;
#endif

std::string workParent() {
  struct statvfs st {};
  return ::statvfs("/dev/shm", &st) == 0 && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

class E2eProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kProduct.empty()) GTEST_SKIP() << "qrvcore is not built";
  }
  // The water-box fixture as a unit: rigid waters at 300 K, archive mode.
  static void makeUnit(WorkDir& w, const std::string& unitDir = "") {
    const std::string data = std::string(QRV_TEST_DATA) + "/md/";
    std::string key;
    std::istringstream in(read_file(data + "wbox.key"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("PARAMETERS", 0) != 0 && line.rfind("ECHO", 0) != 0) key += line + "\n";
    key += "rattle water\nensemble NVT\nrandomseed 99\narchive\n";
    write_file(w.path("src.key"), key);
    write_file(w.path("src.xyz"), read_file(data + "wbox.xyz"));
    write_file(w.path("src.prm"), read_file(data + "wbox.prm"));
    const std::string out = (unitDir.empty() ? w.dir() : unitDir) + "wudata_01.dat";
    Child c = w.start({kTools + "/qrvpack", "-o", out, "--xyz", w.path("src.xyz"), "--key", w.path("src.key"),
                       "--prm", w.path("src.prm"), "--nsteps", "100", "--dt", "1.25", "--dt-dump", "0.0625",
                       "--temperature", "300", "--id", "7,8,9,10"},
                      "pack");
    WorkDir::wait(&c, 20000);
    ASSERT_EQ(c.code, 0) << read_file(w.path("pack.err"));
  }
  static Child start(WorkDir& w) {
    return w.start({kProduct, "-dir", w.dir(), "-suffix", "01", "-cpu", "99", "-priority", "255"});
  }
  // Runs the core; when it has finished its last frame (the unit-info record
  // counts them all) it is held with SIGSTOP, the archive is copied, and
  // then it is continued (or killed). Returns the archive, empty when the
  // moment was missed.
  static std::string holdAfterLastFrame(WorkDir& w, Child* c, bool kill) {
    *c = start(w);
    std::string arc;
    // The finished unit removes its files some milliseconds after its last
    // frame: the record is watched every half millisecond to catch that.
    bool held = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held && ::kill(c->pid, 0) == 0 && std::chrono::steady_clock::now() < until) {
      held = w.framesDone("01") == kFrames;
      if (!held) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (held) {
      ::kill(c->pid, SIGSTOP);
      arc = read_file(w.base("01") + ".arc");
      ::kill(c->pid, kill ? SIGKILL : SIGCONT);
    }
    WorkDir::wait(c, 60000);
    return arc;
  }
  // The archive excerpt of the verified results file.
  static std::string excerpt(WorkDir& w) {
    Child u = w.start(
        {kTools + "/qrvunpack", w.path("wuresults_01.dat"), "--results", "--write", w.path("res")}, "unpack");
    WorkDir::wait(&u, 20000);
    EXPECT_EQ(u.code, 0) << read_file(w.path("unpack.out"));
    return read_file(w.path("res.arc"));
  }
  // Frames done as the core log of the last start reports them.
  static int framesAtStart(WorkDir& w) {
    const std::string log = w.coreLog("01");
    const std::size_t p = log.find("- Frames Completed: ");
    return p == std::string::npos ? -1 : std::atoi(log.c_str() + p + 20);
  }
  // Offsets of the frames of an archive (one more than frames: the end).
  static std::vector<std::size_t> frameStarts(const std::string& arc) {
    std::vector<std::size_t> at = {0};
    std::size_t pos = 0;
    while (pos < arc.size()) {
      std::size_t eol = arc.find('\n', pos);
      eol = arc.find('\n', eol + 1);  // count line
      const int n = std::atoi(arc.c_str() + arc.rfind('\n', eol - 1) + 1);
      for (int i = 0; i < n && eol != std::string::npos; ++i) eol = arc.find('\n', eol + 1);
      if (eol == std::string::npos) break;
      pos = eol + 1;
      at.push_back(pos);
    }
    return at;
  }

  // The uninterrupted run: its whole archive and its results excerpt.
  void reference(std::string* arc, std::string* ex) {
    for (int attempt = 0; attempt < 3 && arc->empty(); ++attempt) {
      WorkDir w(workParent());
      makeUnit(w);
      Child c;
      *arc = holdAfterLastFrame(w, &c, false);
      ASSERT_EQ(c.code, 100) << w.coreLog("01");
      *ex = excerpt(w);
    }
    ASSERT_FALSE(arc->empty()) << "the finished run was never caught after its last frame";
    ASSERT_EQ(frameStarts(*arc).size(), kFrames + 1);
    ASSERT_FALSE(ex->empty());
  }
};

TEST_F(E2eProduct, KilledAfterTheLastFrameFinishesOnRestart) {
  std::string arc, ex;
  reference(&arc, &ex);
  for (int attempt = 0; attempt < 3; ++attempt) {
    WorkDir w(workParent());
    makeUnit(w);
    Child c;
    const std::string held = holdAfterLastFrame(w, &c, true);
    if (held.empty()) continue;  // finished before it could be held
    ASSERT_EQ(c.signal, SIGKILL);
    EXPECT_EQ(held, arc);
    Child again = start(w);
    WorkDir::wait(&again, 60000);
    ASSERT_EQ(again.code, 100) << w.coreLog("01");
    EXPECT_TRUE(contains(w.coreLog("01"), "Restarting from checkpointed files")) << w.coreLog("01");
    EXPECT_TRUE(contains(w.coreLog("01"), "- Frames Completed: 20, Remaining: 0")) << w.coreLog("01");
    EXPECT_EQ(excerpt(w), ex);
    return;
  }
  FAIL() << "the run was never caught after its last frame";
}

TEST_F(E2eProduct, KilledAtRandomPointsEndsWithTheFramesOfTheUninterruptedRun) {
  std::string arc, ex;
  reference(&arc, &ex);
  const std::vector<std::size_t> starts = frameStarts(arc);

  // When an uninterrupted run finishes its first and its last frame,
  // measured here: the kills fall around the next few frames of each run.
  WorkDir timing(workParent());
  makeUnit(timing);
  const auto t0 = std::chrono::steady_clock::now();
  auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  Child c = start(timing);
  double first = 0, last = 0;
  while (last == 0 && ::kill(c.pid, 0) == 0 && since() < 60) {
    const uint32_t done = timing.framesDone("01");
    if (done >= 1 && first == 0) first = since();
    if (done == kFrames) last = since();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  WorkDir::wait(&c, 60000);
  ASSERT_EQ(c.code, 100);
  ASSERT_GT(first, 0.0);
  const double frame = last > first ? (last - first) / (kFrames - 1) : 0.01;

  WorkDir w(workParent());
  makeUnit(w);
  std::mt19937 random(20261227);
  std::uniform_real_distribution<double> at(first - frame > 0 ? first - frame : 0.0, first + 2 * frame);
  int killed = 0;
  uint32_t doneBefore = 0;
  std::string seen;  // frames done after each kill
  bool finished = false;
  for (int k = 0; k < kKills; ++k) {
    Child run = start(w);
    std::this_thread::sleep_for(std::chrono::duration<double>(at(random)));
    ::kill(run.pid, SIGKILL);
    WorkDir::wait(&run, 60000);
    // It finished first, or was killed after it wrote the results file:
    // the unit's files are removed only after that, frame files first, so
    // the kill may fall anywhere in their removal.
    finished = run.code == 100 || exists(w.path("wuresults_01.dat"));
    if (finished) break;
    ASSERT_EQ(run.signal, SIGKILL);
    ++killed;
    // No frame the unit had counted is ever lost: the restart starts from
    // at least as many frames.
    const int atStart = framesAtStart(w);
    if (atStart >= 0) {
      EXPECT_GE(atStart, int(doneBefore)) << "kill " << k << "\n" << w.coreLog("01");
    }
    if (doneBefore > 0) {
      EXPECT_TRUE(contains(w.coreLog("01"), "Restarting from checkpointed files")) << "kill " << k;
    }
    doneBefore = std::max(doneBefore, w.framesDone("01"));
    if (!seen.empty()) seen += ' ';
    seen += std::to_string(w.framesDone("01"));
    // Every whole frame in the archive is the uninterrupted run's.
    const std::string part = read_file(w.base("01") + ".arc");
    std::size_t whole = 0;
    for (std::size_t s : starts)
      if (s <= part.size()) whole = s;
    EXPECT_EQ(part.substr(0, whole), arc.substr(0, whole)) << "kill " << k;
  }
  RecordProperty("kills", killed);
  RecordProperty("frames_done_at_kills", seen);
  if (!finished) {
    Child final = start(w);
    WorkDir::wait(&final, 60000);
    ASSERT_EQ(final.code, 100) << w.coreLog("01");
  }
  EXPECT_EQ(excerpt(w), ex);
}

}  // namespace

namespace {

// A base name of the full 60 characters: the names with suffixes reach 64
// (<base>.dyn, <base>.bed) and more (<base>.dyn.tmp, <base>-NNNN.arf), and
// every one reaches the shell whole.
TEST_F(E2eProduct, LongestBaseNameRunsToTheEnd) {
  WorkDir w(workParent());
  std::string sub = w.dir();
  sub += std::string(60 - 9 - 1 - sub.size(), 'd') + "/";  // <sub>wudata_01 is 60 characters
  ASSERT_EQ((sub + "wudata_01").size(), 60u);
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  makeUnit(w, sub);
  Child c = w.start({kProduct, "-dir", sub, "-suffix", "01", "-cpu", "99", "-priority", "255"});
  WorkDir::wait(&c, 60000);
  const std::string log = read_file(sub + "logfile_01.txt");
  ASSERT_EQ(c.code, 100) << log;
  EXPECT_FALSE(contains(log, "Warning")) << log;
  EXPECT_TRUE(contains(log, "Finished a frame (20)")) << log;
  Child u = w.start({kTools + "/qrvunpack", sub + "wuresults_01.dat", "--results"}, "unpack");
  WorkDir::wait(&u, 20000);
  EXPECT_EQ(u.code, 0) << read_file(w.path("unpack.out"));
}

}  // namespace
