// The product qrvcore when the machine fails it and when it is killed: a full
// disk or a work directory that becomes unwritable ends the unit with 117 and
// keeps it whole, so that a later start resumes and finishes it; units killed
// with SIGKILL at random points (one with correlations, EXTEND, a frame
// interval of 7 steps and a reassigning thermostat; the villin sample as
// shipped, stochastic dynamics without EXTEND) end with 100 and return the
// frames and the statistics file of the uninterrupted run, byte for byte.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>

#include <random>

#include "e2e_support.h"

using namespace e2e;

namespace {

const std::string kProduct = QRV_PRODUCT_CORE;
#ifdef QRV_SANITIZED
constexpr int kKills = 5;
#else
constexpr int kKills = 20;
#endif

// A unit's inputs and its header values for qrvpack.
struct UnitInputs {
  std::string name;
  std::string key, xyz, prm;
  std::vector<std::string> header;  // qrvpack options
  uint32_t frames;
};

// A memory file system where there is one: runs that write many small
// files (and sync what they wipe) stay fast.
std::string workParent() {
  struct statvfs st {};
  return ::statvfs("/dev/shm", &st) == 0 && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

std::string dataFile(const std::string& name) {
  return read_file(std::string(QRV_TEST_DATA) + "/md/" + name);
}

// The 27-water fixture in archive mode with the given keyfile lines.
UnitInputs waterUnit(const std::string& name, const std::string& lines, std::vector<std::string> header,
                     uint32_t frames) {
  std::string key;
  std::istringstream in(dataFile("wbox.key"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("PARAMETERS", 0) != 0 && line.rfind("ECHO", 0) != 0) key += line + "\n";
  key += "rattle water\narchive\n" + lines;
  return {name, key, dataFile("wbox.xyz"), dataFile("wbox.prm"), std::move(header), frames};
}

// Correlations with EXTEND, frames of 7 steps of 1 fs, velocities reassigned
// every 10 steps: 20 frames.
UnitInputs correlatedUnit() {
  return waterUnit(
      "correlated",
      "ensemble NVT\ntemperature-assign\ntau-temperature 0.01\nrandomseed 99\ncorrelate\nextend\n"
      "bedfile-corr-skip 5\n",
      {"--nsteps", "140", "--dt", "1", "--dt-dump", "0.07", "--temperature", "300", "--id", "7,8,9,10"}, 20);
}

// samples/villin as shipped (its unit.conf: 500 steps of 1 fs, 10 frames);
// not run by the sanitizer build.
[[maybe_unused]] UnitInputs villinSample() {
  const std::string dir = std::string(QRV_SAMPLES_DIR) + "/villin/";
  return {"villin",
          read_file(dir + "villin.key"),
          read_file(dir + "villin.xyz"),
          read_file(dir + "villin.prm"),
          {"--nsteps", "500", "--dt", "1", "--dt-dump", "0.5", "--temperature", "300", "--id", "52,1,0,1"},
          10};
}

// Sets or clears the immutable flag of a directory: nothing in it can then
// be created, renamed or removed, while its files stay writable. False when
// the file system or the process cannot do it.
bool setImmutable(const std::string& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Clears the flag whatever happens in the test, so the directory can go.
struct ImmutableGuard {
  std::string dir;
  ~ImmutableGuard() { (void)setImmutable(dir, false); }
};

class E2eResume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kProduct.empty()) GTEST_SKIP() << "qrvcore is not built";
  }
  static void pack(WorkDir& w, const UnitInputs& u) {
    write_file(w.path("src.key"), u.key);
    write_file(w.path("src.xyz"), u.xyz);
    write_file(w.path("src.prm"), u.prm);
    std::vector<std::string> args = {kTools + "/qrvpack", "-o",    w.path("wudata_01.dat"), "--xyz",
                                     w.path("src.xyz"),   "--key", w.path("src.key"),       "--prm",
                                     w.path("src.prm")};
    args.insert(args.end(), u.header.begin(), u.header.end());
    Child c = w.start(args, "pack");
    WorkDir::wait(&c, 20000);
    ASSERT_EQ(c.code, 0) << read_file(w.path("pack.err"));
  }
  static Child start(WorkDir& w) {
    return w.start({kProduct, "-dir", w.dir(), "-suffix", "01", "-cpu", "100"});
  }
  static Child run(WorkDir& w) {
    Child c = start(w);
    WorkDir::wait(&c, 120000);
    return c;
  }
  // The archive excerpt and the statistics file of the verified results.
  static void results(WorkDir& w, std::string* arc, std::string* bed) {
    Child u = w.start(
        {kTools + "/qrvunpack", w.path("wuresults_01.dat"), "--results", "--write", w.path("res")}, "unpack");
    WorkDir::wait(&u, 20000);
    EXPECT_EQ(u.code, 0) << read_file(w.path("unpack.out"));
    *arc = read_file(w.path("res.arc"));
    *bed = read_file(w.path("res.bed"));
  }
  // The uninterrupted run: its results, and (from a second run whose results
  // file cannot be written, so that its frame files stay) its whole archive.
  struct Reference {
    std::string excerpt, bed, archive;
  };
  static void reference(const UnitInputs& u, Reference* r) {
    {
      WorkDir w(workParent());
      pack(w, u);
      Child c = run(w);
      ASSERT_EQ(c.code, 100) << w.coreLog("01");
      results(w, &r->excerpt, &r->bed);
    }
    WorkDir w(workParent());
    pack(w, u);
    ASSERT_EQ(::mkdir(w.path("wuresults_01.dat").c_str(), 0700), 0);
    Child c = run(w);
    ASSERT_EQ(c.code, 117) << w.coreLog("01");
    EXPECT_EQ(w.framesDone("01"), u.frames);
    r->archive = read_file(w.base("01") + ".arc");
    ASSERT_FALSE(r->archive.empty());
    ASSERT_FALSE(r->excerpt.empty());
    ASSERT_FALSE(r->bed.empty());
  }
  // Offsets of the frames of an archive: 0, the end of frame 1, ...
  static std::vector<std::size_t> frameStarts(const std::string& arc) {
    std::vector<std::size_t> at = {0};
    std::size_t pos = 0;
    while (pos < arc.size()) {
      std::size_t eol = arc.find('\n', pos);
      if (eol == std::string::npos) break;
      const std::size_t countLine = eol + 1;
      eol = arc.find('\n', countLine);
      const int n = std::atoi(arc.c_str() + countLine);
      for (int i = 0; i < n && eol != std::string::npos; ++i) eol = arc.find('\n', eol + 1);
      if (eol == std::string::npos) break;
      pos = eol + 1;
      at.push_back(pos);
    }
    return at;
  }
  // The whole frames at the start of a partial archive.
  static std::string wholeFrames(const std::string& part, const std::vector<std::size_t>& starts) {
    std::size_t whole = 0;
    for (std::size_t s : starts)
      if (s <= part.size()) whole = s;
    return part.substr(0, whole);
  }
};

// A disk that fills up while the archive grows: the frame cannot be archived,
// the unit ends with 117 (not as a faulty unit) and keeps its files; with
// space again the next start resumes and returns the uninterrupted results.
TEST_F(E2eResume, FullDiskKeepsTheUnitAndALaterStartFinishesIt) {
  const UnitInputs u = correlatedUnit();
  Reference ref;
  reference(u, &ref);
  WorkDir w(workParent());
  pack(w, u);
  const std::string unit = read_file(w.path("wudata_01.dat"));
  // About half the archive fits.
  w.limitFileSize(ref.archive.size() / 2);
  Child full = run(w);
  ASSERT_EQ(full.code, 117) << w.coreLog("01");
  const std::string log = w.coreLog("01");
  EXPECT_TRUE(contains(log, "The run could not write its files: MDSAVE  --  Frame ")) << log;
  EXPECT_FALSE(contains(log, "Received faulty work unit")) << log;
  EXPECT_FALSE(exists(w.path("wuresults_01.dat")));
  EXPECT_EQ(read_file(w.path("wudata_01.dat")), unit);
  EXPECT_GT(w.framesDone("01"), 0u);
  EXPECT_LT(w.framesDone("01"), u.frames);
  EXPECT_TRUE(exists(w.base("01") + ".dyn"));

  w.limitFileSize(0);
  Child again = run(w);
  ASSERT_EQ(again.code, 100) << w.coreLog("01");
  EXPECT_TRUE(contains(w.coreLog("01"), "Restarting from checkpointed files")) << w.coreLog("01");
  std::string arc, bed;
  results(w, &arc, &bed);
  EXPECT_EQ(arc, ref.excerpt);
  EXPECT_EQ(bed, ref.bed);
}

// A work directory that becomes unwritable in the middle of the run: the
// unit ends with 117, and no file is wiped that could not then be removed
// (the unit, its inputs and its frames stay whole); once the directory is
// writable again the next start finishes the unit.
TEST_F(E2eResume, UnwritableDirectoryKeepsEveryFileWhole) {
  // Ten times the steps and frames: the run must still be going when the
  // directory is closed, however cheap its frames are.
  UnitInputs u = correlatedUnit();
  u.header = {"--nsteps", "1400",          "--dt", "1",    "--dt-dump",
              "0.07",     "--temperature", "300",  "--id", "7,8,9,10"};
  u.frames = 200;
  // On the disk's file system: a memory file system has no immutable flag.
  WorkDir w;
  if (!setImmutable(w.dir(), true) || !setImmutable(w.dir(), false))
    GTEST_SKIP() << "the file system cannot make a directory unwritable for this process";
  ImmutableGuard guard{w.dir()};
  Reference ref;
  reference(u, &ref);
  pack(w, u);
  const std::string unit = read_file(w.path("wudata_01.dat"));
  Child c = start(w);
  const bool caught = poll_until([&] { return w.framesDone("01") >= 5; }, 60000);
  ASSERT_TRUE(caught);
  ::kill(c.pid, SIGSTOP);
  const uint32_t done = w.framesDone("01");
  ASSERT_LT(done, u.frames) << "the run ended before the directory could be closed";
  ASSERT_TRUE(setImmutable(w.dir(), true));
  ::kill(c.pid, SIGCONT);
  WorkDir::wait(&c, 60000);
  const std::string key = read_file(w.base("01") + ".key");
  const std::string dyn = read_file(w.base("01") + ".dyn");
  ASSERT_TRUE(setImmutable(w.dir(), false));
  ASSERT_EQ(c.code, 117) << w.coreLog("01");
  EXPECT_TRUE(contains(w.coreLog("01"), "The run could not write its files")) << w.coreLog("01");
  EXPECT_EQ(read_file(w.path("wudata_01.dat")), unit);
  EXPECT_EQ(key.find('\0'), std::string::npos);
  EXPECT_TRUE(contains(key, "archive"));
  EXPECT_EQ(dyn.find(std::string(64, '\0')), std::string::npos);
  EXPECT_FALSE(exists(w.path("wuresults_01.dat")));

  Child again = run(w);
  ASSERT_EQ(again.code, 100) << w.coreLog("01");
  std::string arc, bed;
  results(w, &arc, &bed);
  EXPECT_EQ(arc, ref.excerpt);
  EXPECT_EQ(bed, ref.bed);
}

// Killed with SIGKILL at random points and started again each time, a unit
// never loses a frame it had archived, every whole frame it archives is the
// uninterrupted run's, and it ends with 100 and the uninterrupted run's
// results (frames and statistics file) byte for byte.
TEST_F(E2eResume, KilledAtRandomPointsReturnsTheUninterruptedResults) {
#ifdef QRV_SANITIZED
  // The sanitizer build runs implicit solvent too slowly for many restarts.
  const std::vector<UnitInputs> units = {correlatedUnit()};
#else
  const std::vector<UnitInputs> units = {correlatedUnit(), villinSample()};
#endif
  for (const UnitInputs& u : units) {
    SCOPED_TRACE(u.name);
    Reference ref;
    reference(u, &ref);
    const std::vector<std::size_t> starts = frameStarts(ref.archive);
    ASSERT_EQ(starts.size(), u.frames + 1);

    // When an uninterrupted run finishes its first and its last frame: each
    // kill falls at a random point between the middle of the start-up and a
    // few frames after it, so that all the kills fall before the unit ends.
    double first = 0, last = 0;
    {
      WorkDir t(workParent());
      pack(t, u);
      const auto t0 = std::chrono::steady_clock::now();
      auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      };
      Child c = start(t);
      while (last == 0 && ::kill(c.pid, 0) == 0 && since() < 120) {
        const uint32_t done = t.framesDone("01");
        if (done >= 1 && first == 0) first = since();
        if (done == u.frames) last = since();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      WorkDir::wait(&c, 120000);
      ASSERT_EQ(c.code, 100);
      ASSERT_GT(first, 0.0);
      if (last < first) last = first;
    }
    const double perFrame = u.frames > 1 ? (last - first) / (u.frames - 1) : 0.0;
    const double startup = first - perFrame > 0.0 ? first - perFrame : 0.0;
    WorkDir w(workParent());
    pack(w, u);
    std::mt19937 random(20261227);
    uint32_t doneBefore = 0;
    int killed = 0;
    bool finished = false;
    for (int k = 0; k < kKills && !finished; ++k) {
      const double window = startup + 1.5 * perFrame * u.frames / kKills;
      std::uniform_real_distribution<double> at(0.5 * startup, window);
      Child c = start(w);
      std::this_thread::sleep_for(std::chrono::duration<double>(at(random)));
      ::kill(c.pid, SIGKILL);
      WorkDir::wait(&c, 60000);
      // Finished before the kill, or killed while the finished unit's files
      // were being removed (the results file is written before).
      if (c.code == 100 || (!exists(w.path("wudata_01.dat")) && exists(w.path("wuresults_01.dat")))) {
        finished = true;
        break;
      }
      ASSERT_EQ(c.signal, SIGKILL) << "exit code " << c.code << "\n" << w.coreLog("01");
      ++killed;
      // Once a frame is saved no start begins the unit again (a kill early in
      // the start-up may come before the decision is logged at all).
      if (doneBefore > 0) {
        EXPECT_FALSE(contains(w.coreLog("01"), "Starting from initial work packet")) << "kill " << k;
      }
      const uint32_t done = w.framesDone("01");
      EXPECT_GE(done, doneBefore) << "kill " << k;
      doneBefore = std::max(doneBefore, done);
      const std::string part = read_file(w.base("01") + ".arc");
      EXPECT_EQ(wholeFrames(part, starts), ref.archive.substr(0, wholeFrames(part, starts).size()))
          << "kill " << k;
    }
    RecordProperty(u.name + "_kills", killed);
    if (!finished) {
      Child last = run(w);
      ASSERT_EQ(last.code, 100) << w.coreLog("01");
    }
    std::string arc, bed;
    results(w, &arc, &bed);
    EXPECT_EQ(arc, ref.excerpt);
    EXPECT_EQ(bed, ref.bed);
  }
}

}  // namespace
