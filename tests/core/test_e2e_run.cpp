// A unit run from end to end by the test-engine core: the finished results,
// a restart after the core was killed, and a tampered archive.
#include <algorithm>

#include "core/archive.h"
#include "core/corestate.h"
#include "core/records.h"
#include "core/workunit.h"
#include "tests/core/e2e_support.h"

namespace {

using e2e::contains;
using e2e::WorkDir;

// Every run in this file gets the same priority, and the tests here leave the CPU share at its
// default of 99. The result is const, so a test that needs one more option, such as -echo, first
// copies it into a vector of its own.
const std::vector<std::string> kCoreArgs(const WorkDir& w, const std::string& suffix,
                                         const char* cpu = "99") {
  return {"-dir", w.dir(), "-suffix", suffix, "-cpu", cpu, "-priority", "255"};
}

// One results file taken apart. The sections lie back to back in the order archive, log,
// statistics, and only the sizes in the header tell them apart: with arc_size 640 and log_size 100
// the statistics would start at byte 740. The accessors do not check those sizes against the
// vector, so they rely on a successful read. A default object has zero sizes and gives three empty
// strings.
struct Results {
  UnitHeader header{};
  std::vector<uint8_t> sections;
  // Kept apart from the return code that read_results checks, so a test that cares about the
  // signature has to look at this itself.
  bool signatureOk = false;
  std::string arc() const { return std::string(sections.begin(), sections.begin() + header.arc_size); }
  std::string log() const {
    auto at = sections.begin() + header.arc_size;
    return std::string(at, at + header.log_size);
  }
  std::string bed() const {
    auto at = sections.begin() + header.arc_size + header.log_size;
    return std::string(at, at + header.bed_size);
  }
};

// Reads with the core's own code inside the test process, hence the reset first. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value; after a failed read the
// test goes on with whatever was filled in.
Results read_results(const std::string& path) {
  Results r;
  CoreReset();
  EXPECT_EQ(ReadResultsFile(path.c_str(), &r.header, &r.sections, &r.signatureOk), 0);
  return r;
}

// The frame identifiers in an excerpt: lines whose first 60 characters are
// the run header.
std::vector<std::string> frame_ids(const std::string& arc) {
  // The whole line is kept, not just the 60 characters of header, so that callers can read the
  // four-digit frame number behind it.
  std::vector<std::string> ids;
  std::istringstream in(arc);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("1-2-3-FF:", 0) == 0) ids.push_back(line);
  return ids;
}

class E2eRun : public ::testing::Test {
 protected:
  // The core is a child process and inherits this environment, so a value set in the caller's
  // shell would otherwise reach it.
  void SetUp() override { unsetenv("QRV_KEY_FILE"); }
};

TEST_F(E2eRun, FinishedUnitReturnsSignedResultsAndWipesItsFiles) {
  WorkDir w;
  // 25 frames of 10 steps each, which is where the 250 steps expected in the results header come
  // from.
  w.makeUnit("u1", e2e::keyfile(), e2e::unit_options(25));
  // A descriptor kept open on the unit file shows whether it was wiped
  // before it was removed.
  int unitFd = ::open(w.path("wudata_u1.dat").c_str(), O_RDONLY);
  ASSERT_GE(unitFd, 0);
  // Read before the run, since the core removes the unit when it finishes. The copy later supplies
  // the identifier to compare and the length that must have been zeroed.
  const std::string unitBytes = e2e::read_file(w.path("wudata_u1.dat"));

  std::vector<std::string> args = kCoreArgs(w, "u1");
  args.push_back("-echo");
  e2e::Child c = w.runCore(args);
  ASSERT_EQ(c.code, 100) << w.coreLog("u1");

  const std::string log = w.coreLog("u1");
  // The echo is the very text of the log (the support library's own notices
  // on standard output aside).
  std::string echoed, line;
  // getline drops each newline and the loop puts it back, so leaving out the notice takes its
  // whole line away and the rest can be compared with the log as one string.
  std::istringstream out(w.out());
  while (std::getline(out, line))
    if (line != "Secure memory requested, but not available.") echoed += line + "\n";
  EXPECT_EQ(echoed, log);
  EXPECT_EQ(log.rfind("Quorvane Client Core Version 2.53 (June 29, 2004)\n\n", 0), 0u);
  EXPECT_TRUE(e2e::ends_with(log, "- Shutting down core\n\nQuorvane Core Shutdown: FINISHED_UNIT\n"));
  EXPECT_TRUE(contains(log, "Starting from initial work packet"));
  EXPECT_TRUE(contains(log, "\nparameters " + w.base("u1") + ".prm\n"));
  EXPECT_TRUE(contains(log, "Finished a frame (25)\n"));
  EXPECT_TRUE(contains(log, "VELTOR is Exiting following Normal Termination\n"));

  Results r = read_results(w.path("wuresults_u1.dat"));
  EXPECT_TRUE(r.signatureOk);
  const UnitHeader& h = r.header;
  EXPECT_EQ(h.status, STATUS_FINISHED);
  EXPECT_EQ(h.core_version, CORE_VERSION);
  EXPECT_EQ(h.unit_type, UNIT_QRV);
  EXPECT_EQ(h.compressed, 1u);
  EXPECT_EQ(std::memcmp(h.marker, "\x01\x00\x00\x00", 4), 0);
  EXPECT_EQ(h.clone_no, 7u);
  EXPECT_EQ(h.gen_no, 8u);
  EXPECT_EQ(h.run_no, 9u);
  EXPECT_EQ(h.nsteps, 250u);
  // The 16 identifier bytes at offset 0x50 of the unit must come back unchanged in the results.
  EXPECT_EQ(std::memcmp(h.id, unitBytes.data() + 0x50, 16), 0);
  // The OR of the fields is zero only if each of them is zero, so one check covers all six.
  EXPECT_EQ(h.xyz_size | h.key_size | h.prm_size | h.extra_size | h.word74 | h.word78, 0u);

  // The excerpt holds frames 10 and 20, whole.
  std::vector<std::string> ids = frame_ids(r.arc());
  ASSERT_EQ(ids.size(), 2u) << r.arc();
  EXPECT_EQ(ids[0].size(), 64u);
  EXPECT_EQ(ids[0].substr(60), "0010");
  EXPECT_EQ(ids[1].substr(60), "0020");
  const std::string arc = r.arc();
  // Five lines a frame, so two whole frames have ten line ends; a cut or extra line would change
  // the count.
  EXPECT_EQ(std::count(arc.begin(), arc.end(), '\n'), 2 * 5);

  // The statistics file closes with the keyed digest of what precedes it.
  const std::string bed = r.bed();
  // Must stop the test when it fails: the substr below needs a first line of 64 characters, and
  // the unsigned size less 32 would wrap round for a shorter file.
  ASSERT_GT(bed.size(), 32u + 64u);
  EXPECT_EQ(bed.substr(60, 4), "0025");
  // ChecksumFile works on a path, so the section is written out again. Of a 1000-byte file the
  // first 968 bytes are digested and the result is compared with bytes 968 to 999.
  e2e::write_file(w.path("bed.copy"), bed);
  v3Digest d{};
  uint64_t body = bed.size() - 32;
  ASSERT_EQ(ChecksumFile(&d, w.path("bed.copy").c_str(), 0, &body), 0);
  EXPECT_EQ(std::memcmp(d.bytes, bed.data() + body, 32), 0);

  EXPECT_TRUE(contains(r.log(), "VELTOR"));

  for (const char* ext : {".dat", ".key", ".xyz", ".prm", ".arc", ".dyn", ".bed", ".chk", ".log"})
    EXPECT_FALSE(e2e::exists(w.base("u1") + ext)) << ext;
  EXPECT_FALSE(e2e::exists(w.path("wuinfo_u1.dat")));
  EXPECT_FALSE(e2e::exists(w.base("u1") + "-0025.arf"));

  std::string wiped(unitBytes.size(), '\0');
  // The open descriptor keeps the removed file readable. The length check matters because the
  // buffer already holds zeros: a short read would otherwise pass as a wiped file.
  ASSERT_EQ(::pread(unitFd, wiped.data(), wiped.size(), 0), ssize_t(wiped.size()));
  ::close(unitFd);
  EXPECT_EQ(wiped, std::string(unitBytes.size(), '\0'));

  // CorePID is reset.
  EXPECT_EQ(e2e::read_file(w.path("registry/CorePID")), std::string(8, '\0'));
}

TEST_F(E2eRun, KilledCoreRestartsFromItsCheckpointWithTheSameExcerpt) {
  // Two directories let both units use the same suffix without sharing files. Their keyfiles
  // differ only in the hold line.
  WorkDir whole, broken;
  whole.makeUnit("r", e2e::keyfile(), e2e::unit_options(25));
  // The second unit holds after frame 5, where it is killed.
  broken.makeUnit("r", e2e::keyfile("TESTENGINE-HOLD-AT-FRAME 5\n"), e2e::unit_options(25));

  // Started without waiting for its end, because a core that holds never finishes by itself.
  e2e::Child first = broken.startCore(kCoreArgs(broken, "r"));
  ASSERT_TRUE(broken.waitForLog("r", "Finished a frame (5)\n")) << broken.coreLog("r");
  // The frame's log line comes just before its unit-info record is renamed
  // into place; the engine holds after both.
  ASSERT_TRUE(e2e::poll_until([&] { return broken.framesDone("r") == 5u; })) << broken.framesDone("r");
  ::kill(first.pid, SIGKILL);
  WorkDir::wait(&first, 10000);
  // Shows that the kill ended the core; had it exited first, the restart below would prove
  // nothing.
  ASSERT_EQ(first.signal, SIGKILL);
  EXPECT_EQ(broken.framesDone("r"), 5u);

  e2e::Child again = broken.runCore(kCoreArgs(broken, "r"));
  ASSERT_EQ(again.code, 100) << broken.coreLog("r");
  const std::string log = broken.coreLog("r");
  EXPECT_TRUE(contains(log, "Restarting from checkpointed files.\n\n"));
  EXPECT_TRUE(contains(log, "- Frames Completed: 5, Remaining: 20\n"));
  // Five of the 25 frames are done, so 250 less 50 steps remain for the engine.
  EXPECT_TRUE(contains(log, "NSTEPS=200,"));

  e2e::Child reference = whole.runCore(kCoreArgs(whole, "r"));
  ASSERT_EQ(reference.code, 100);
  Results a = read_results(whole.path("wuresults_r.dat"));
  Results b = read_results(broken.path("wuresults_r.dat"));
  EXPECT_TRUE(b.signatureOk);
  // The header has to give the step count of the uninterrupted run, not the 200 steps of the
  // second start.
  EXPECT_EQ(b.header.nsteps, a.header.nsteps);
  // Two empty excerpts would compare equal and hide a failure.
  ASSERT_FALSE(a.arc().empty());
  EXPECT_EQ(b.arc(), a.arc());
}

TEST_F(E2eRun, TamperedArchiveAtTheEndGives112WithoutResults) {
  WorkDir w;
  w.makeUnit("t", e2e::keyfile("TESTENGINE-TAMPER-ARCHIVE\n"), e2e::unit_options(3));
  e2e::Child c = w.runCore(kCoreArgs(w, "t"));
  ASSERT_EQ(c.code, 112) << w.coreLog("t");
  const std::string log = w.coreLog("t");
  EXPECT_TRUE(contains(log, "VerifyARCFile: Checksums don't match (frame 1). Failed verification\n"));
  EXPECT_TRUE(contains(log, "Error: ARC file integrity could not be confirmed. Exiting\n"));
  EXPECT_TRUE(e2e::ends_with(log, "\nQuorvane Core Shutdown: BAD_FRAME_CHECKSUM\n"));
  EXPECT_FALSE(e2e::exists(w.path("wuresults_t.dat")));
  for (const char* ext : {".arc", ".dyn", ".bed", ".chk", ".key", ".xyz", ".prm"})
    EXPECT_FALSE(e2e::exists(w.base("t") + ext)) << ext;
  // The work files and frames go, but the unit itself stays, unlike after a finished run.
  EXPECT_TRUE(e2e::exists(w.base("t") + ".dat"));
}

}  // namespace
