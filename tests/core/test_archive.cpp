#include <cstring>

#include "core/archive.h"
#include "core/records.h"
#include "core/workunit.h"
#include "core_fixture.h"
#include "mdveltor/border.h"

using namespace qrvtest;

namespace {

class Archive : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    UnitHeader& h = Core().header;
    const uint8_t id[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 255, 0, 0, 0};
    std::memcpy(h.id, id, 16);
    h.nsteps = 500000;
    h.dt = 2;
    h.dt_dump = 100;
  }
  // The text of frame k in the engine's layout: frame identifier, count
  // and title, one line per atom.
  static std::string frame_text(uint32_t k, int atoms, const std::string& eol = "\n") {
    char id[65];
    BuildRunHeader(id);
    char num[8];
    std::snprintf(num, sizeof num, "%04u", k);
    std::string s = std::string(id, 60) + num + eol;
    char line[128];
    std::snprintf(line, sizeof line, "%6d  frame %u", atoms, k);
    s += line + eol;
    for (int a = 1; a <= atoms; ++a) {
      std::snprintf(line, sizeof line, "%6d  C  %12.6f%12.6f%12.6f%6d", a, 1.5 * a, 0.25 * k, -1.0, 1);
      s += line + eol;
    }
    return s;
  }
  std::string frame_name(uint32_t k) const {
    char n[32];
    std::snprintf(n, sizeof n, "wudata_t-%04u.arf", k);
    return path(n);
  }
  // Hands a frame to the archive as the engine does: a blank-padded name.
  int add_frame(uint32_t k, int atoms, int32_t draw = 100, const std::string& eol = "\n") {
    std::string text = frame_text(k, atoms, eol);
    write_file(frame_name(k), text);
    std::string field = frame_name(k);
    field.resize(60, ' ');
    return AddToArc(&draw, field.c_str(), 60);
  }
  // A restart file for frame k, closed with its keyed digest.
  void write_restart(uint32_t k) {
    std::string dyn = std::string(Core().base) + ".dyn";
    write_file(dyn, frame_text(k, 0).substr(0, 65) + "restart data\n");
    std::string field = dyn;
    field.resize(60, ' ');
    ASSERT_EQ(AppendChecksum(field.c_str(), 60), 1);
  }
  std::string arc() const { return std::string(Core().base) + ".arc"; }
  std::string chk() const { return std::string(Core().base) + ".chk"; }
  std::string dyn() const { return std::string(Core().base) + ".dyn"; }
};

}  // namespace

TEST_F(Archive, RunHeaderAndChecksumRecord) {
  char id[65];
  BuildRunHeader(id);
  EXPECT_EQ(std::string(id), "1-2-3-FF:" + std::string(55, ' '));

  // A frame of 100 bytes gives a record that starts 100, 0, 0, 0, followed
  // by the keyed digest of the file.
  std::string text = frame_text(1, 0);
  text.resize(100, '#');
  write_file(frame_name(1), text);
  uint64_t len = 0;
  v3Digest d{};
  ASSERT_EQ(ChecksumFile(&d, frame_name(1).c_str(), 0, &len), 0);
  EXPECT_EQ(len, 100u);
  int32_t draw = 5;
  ASSERT_EQ(AddToArc(&draw, frame_name(1).c_str(), int32_t(frame_name(1).size())), 1);
  const std::string record = read_file(chk());
  ASSERT_EQ(record.size(), 36u);
  EXPECT_EQ(record.substr(0, 4), std::string("\x64\0\0\0", 4));
  EXPECT_EQ(std::memcmp(record.data() + 4, d.bytes, 32), 0);

  // Names are blank-padded fields: only trailing blanks end them.
  const std::string spaced = path("a b.bed");
  write_file(spaced, "stats\n");
  std::string field = spaced;
  field.resize(60, ' ');
  EXPECT_EQ(AppendChecksum(field.c_str(), 60), 1) << log();
  EXPECT_EQ(read_file(spaced).size(), 6u + 32);

  // The keyed digest is not a plain SHA-1 of the file, and it follows the
  // lead and trail constants of the key setting.
  v3Digest plain{};
  ASSERT_EQ(v3Sha1Digest(&plain, text.data(), text.size()), 0);
  EXPECT_EQ(v3DigestEqual(&plain, &d), 0);
  std::string other = test_key_hex();
  other[40] = other[40] == '0' ? '1' : '0';  // a lead byte
  write_file(keyFile_, other);
  write_file(path("copy"), text);
  v3Digest d2{};
  len = 0;
  ASSERT_EQ(ChecksumFile(&d2, path("copy").c_str(), 0, &len), 0);
  EXPECT_EQ(v3DigestEqual(&d2, &d), 0);
}

TEST_F(Archive, ThreeFramesVerifyAndEveryDamageIsFound) {
  std::string frames;
  for (uint32_t k = 1; k <= 3; ++k) {
    ASSERT_EQ(add_frame(k, 4 + int(k)), 1) << log();
    EXPECT_FALSE(exists(frame_name(k)));  // moved into the archive
    frames += frame_text(k, 4 + int(k));
  }
  EXPECT_EQ(read_file(chk()).size(), 108u);
  EXPECT_EQ(read_file(arc()), frames);
  write_restart(3);
  ASSERT_EQ(VerifyARCFile(), 0) << log();
  ASSERT_EQ(VerifyCheckpoint(), 0) << log();

  const std::string goodArc = read_file(arc());
  const std::string goodChk = read_file(chk());
  const size_t second = frame_text(1, 5).size();
  struct Case {
    const char* what;
    std::string arc, chk;
    const char* message;
  };
  std::string flipped = goodArc;
  flipped[second + 70] ^= 0x01;
  std::string shortRecord = goodChk;
  shortRecord[36] = 64;  // second frame's length below the identifier line
  shortRecord[37] = shortRecord[38] = shortRecord[39] = 0;
  // Frame 2 carried twice: digests match their records, the number does not.
  std::string twice = frame_text(1, 5) + frame_text(2, 6) + frame_text(2, 7);
  std::string twiceChk = goodChk.substr(0, 72);
  write_file(path("f"), frame_text(2, 7));
  v3Digest d{};
  uint64_t len = 0;
  ASSERT_EQ(ChecksumFile(&d, path("f").c_str(), 0, &len), 0);
  twiceChk += std::string("\0\0\0\0", 4);
  std::memcpy(twiceChk.data() + 72, &len, 4);
  twiceChk += std::string(reinterpret_cast<char*>(d.bytes), 32);
  std::vector<Case> cases = {
      {"byte removed", goodArc.substr(0, goodArc.size() - 1), goodChk, "Error checksumming arcfile"},
      {"byte removed inside", goodArc.substr(0, 10) + goodArc.substr(11), goodChk,
       "Checksums don't match (frame 1)"},
      {"byte flipped", flipped, goodChk, "Checksums don't match (frame 2)"},
      {"byte appended", goodArc + "x", goodChk, "ARC file size exceeds expected bound"},
      {"wrong frame number", twice, twiceChk, "Header on frame 3 differs from expected header"},
      {"missing record", goodArc, goodChk.substr(0, 72), "Error reading chk file"},
      {"record length below 65", goodArc, shortRecord, "Bad frame length 64"},
  };
  for (const Case& c : cases) {
    write_file(arc(), c.arc);
    write_file(chk(), c.chk);
    clear_log();
    EXPECT_EQ(VerifyARCFile(), -1) << c.what;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.what << ": " << log();
  }
  write_file(arc(), goodArc);
  write_file(chk(), goodChk);
  EXPECT_EQ(VerifyARCFile(), 0);
}

// A frame file that cannot be read adds nothing: no checksum record without
// its frame, and the archive keeps its verified frames.
TEST_F(Archive, UnreadableFrameLeavesArchiveAndChecksumsAlone) {
  ASSERT_EQ(add_frame(1, 4), 1);
  const std::string arcBefore = read_file(arc()), chkBefore = read_file(chk());
  std::string field = frame_name(2);  // never written
  field.resize(60, ' ');
  int32_t draw = 100;
  EXPECT_EQ(AddToArc(&draw, field.c_str(), 60), 0);
  EXPECT_NE(log().find("Warning: Could not calculate checksums on file"), std::string::npos) << log();
  EXPECT_EQ(read_file(arc()), arcBefore);
  EXPECT_EQ(read_file(chk()), chkBefore);
  write_restart(1);
  EXPECT_EQ(VerifyARCFile(), 0) << log();
}

TEST_F(Archive, CrlfFramesVerifyAndExcerptLikeLfFrames) {
  for (const std::string eol : {"\n", "\r\n"}) {
    std::remove(arc().c_str());
    std::remove(chk().c_str());
    for (uint32_t k = 1; k <= 10; ++k) ASSERT_EQ(add_frame(k, 3, 3, eol), 1);
    write_restart(10);
    EXPECT_EQ(VerifyARCFile(), 0) << eol.size() << log();
    std::vector<char> buf(4096);
    int64_t n = ReadArcFrames(arc().c_str(), buf.data(), buf.size(), 10);
    EXPECT_EQ(std::string(buf.data(), size_t(n)), frame_text(10, 3)) << eol.size();
    // current.xyz holds the count-and-title line and two atom lines, LF ended.
    const std::string lf = frame_text(10, 3);
    const size_t atom1 = lf.find('\n', 65) + 1;
    const size_t atom3 = lf.find("     3  C");
    EXPECT_EQ(read_file(Core().currentXyz), "     2  frame 10\n" + lf.substr(atom1, atom3 - atom1));
  }
}

TEST_F(Archive, CurrentStructureCountsTheAtomLinesDrawn) {
  struct Case {
    int atoms;
    int32_t draw;
    const char* count;
  } cases[] = {{10, 5, "     4"}, {3, 5, "     3"}, {3, 0, "     0"}};
  for (const Case& c : cases) {
    ASSERT_EQ(add_frame(1, c.atoms, c.draw), 1);
    const std::string cur = read_file(Core().currentXyz);
    EXPECT_EQ(cur.substr(0, 6), c.count) << c.atoms << "/" << c.draw;
    size_t lines = 0;
    for (char ch : cur) lines += ch == '\n';
    EXPECT_EQ(lines, size_t(std::min(c.atoms + 1, int(c.draw)))) << c.atoms << "/" << c.draw;
  }
}

TEST_F(Archive, CurrentStructureFromFramesOfEitherLineEnd) {
  // The frame's lines after its identifier, at most DRAW-ATOM of them, each
  // LF-ended whatever end it had (or none, at the end of the frame).
  const std::string id(64, 'h');
  struct Case {
    std::string body;
    int32_t draw;
    std::string want;
  } cases[] = {
      {"     2  t\n a\n b\n", 100, "     2  t\n a\n b\n"},
      {"     2  t\n a\n b", 100, "     2  t\n a\n b\n"},
      {"     2  t\r\n a\r\n b", 100, "     2  t\n a\n b\n"},
      {"     2  t\n a\r\n b\r", 100, "     2  t\n a\n b\n"},
      {"     2  t\n a\n b\n", 2, "     1  t\n a\n"},
      {"     2  t\n\n b\n", 3, "     2  t\n\n b\n"},
      {"     2  t\n a\n b\n", 0, "     0"},
      {"", 100, "     0"},
  };
  for (const Case& c : cases) {
    const std::string name = frame_name(1);
    write_file(name, id + "\n" + c.body);
    std::string field = name;
    field.resize(60, ' ');
    int32_t draw = c.draw;
    ASSERT_EQ(AddToArc(&draw, field.c_str(), 60), 1);
    EXPECT_EQ(read_file(Core().currentXyz), c.want) << c.body << "/" << c.draw;
  }
}

TEST_F(Archive, CheckpointDecision) {
  ASSERT_EQ(add_frame(1, 2), 1);
  ASSERT_EQ(add_frame(2, 2), 1);
  write_restart(2);
  EXPECT_EQ(VerifyCheckpoint(), 0) << log();

  const std::string good = read_file(dyn());
  struct Case {
    const char* what;
    std::string dyn;
    const char* message;
  } cases[] = {
      {"missing", "", "- Couldn't get size info for dyn file"},
      {"body changed", good.substr(0, 70) + "X" + good.substr(71), "Error: Hashes not equal"},
      {"trailer changed", good.substr(0, good.size() - 1) + "?", "Error: Hashes not equal"},
      {"only a trailer", good.substr(good.size() - 32), "Error: Hashes not equal"},
      {"shorter than a trailer", good.substr(0, 20), "Error: Hashes not equal"},
  };
  for (const Case& c : cases) {
    if (c.dyn.empty())
      std::remove(dyn().c_str());
    else
      write_file(dyn(), c.dyn);
    clear_log();
    EXPECT_EQ(VerifyCheckpoint(), -1) << c.what;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.what << ": " << log();
  }

  // Frame 0: no records to check, so the archive must be empty.
  std::remove(arc().c_str());
  write_file(arc(), "");
  write_restart(0);
  EXPECT_EQ(VerifyCheckpoint(), 0) << log();
  // More frames than the unit has (100 here) is not this unit's checkpoint.
  write_restart(101);
  clear_log();
  EXPECT_EQ(VerifyCheckpoint(), -1);
  EXPECT_NE(log().find("beyond the unit's 100 frames"), std::string::npos) << log();
}

TEST_F(Archive, UnitInfoNumbersAndLayout) {
  std::string xyz = "   100  protein X\n     1  C  0 0 0 1\n";
  Core().xyzText = xyz.c_str();
  Core().header.xyz_size = uint32_t(xyz.size() + 1);
  EXPECT_EQ(WriteUnitInfo(Core().base), 500000);  // no restart file: nothing done
  std::string rec = read_file(Core().unitInfoFile);
  ASSERT_EQ(rec.size(), 512u);
  auto word = [&](size_t off) {
    uint32_t v;
    std::memcpy(&v, rec.data() + off, 4);
    return v;
  };
  EXPECT_EQ(word(0), 101u);
  EXPECT_EQ(std::string(rec.data() + 4), "protein X");
  EXPECT_EQ(word(84), 100u);
  EXPECT_EQ(word(88), 0u);
  EXPECT_EQ(word(92), 5000u);
  EXPECT_EQ(rec.substr(13, 84 - 13), std::string(84 - 13, '\0'));
  EXPECT_EQ(rec.substr(96), std::string(416, '\0'));
  EXPECT_FALSE(exists(std::string(Core().unitInfoFile) + ".tmp"));

  // After 40 frames, 300000 steps remain; the header keeps the unit's count.
  write_restart(40);
  EXPECT_EQ(WriteUnitInfo(Core().base), 300000);
  EXPECT_EQ(Core().remainingSteps, 300000u);
  EXPECT_EQ(Core().header.nsteps, 500000u);
  int32_t frame = 41;
  // A longer file left under the temporary name is written over and cut.
  write_file(std::string(Core().unitInfoFile) + ".tmp", std::string(2000, 'x'));
  FrameCompleted(&frame, "Finished a frame", 16);
  rec = read_file(Core().unitInfoFile);
  ASSERT_EQ(rec.size(), 512u);
  EXPECT_EQ(word(88), 41u);
  EXPECT_EQ(rec.substr(96), std::string(416, '\0'));
  EXPECT_NE(log().find("Finished a frame (41)\n"), std::string::npos);

  // nsteps x done beyond 32 bits: 50,000,000 steps in 100 frames, 99 done.
  Core().header.nsteps = 50000000;
  Core().header.dt = 1;
  Core().header.dt_dump = 5000;
  write_restart(99);
  EXPECT_EQ(WriteUnitInfo(Core().base), 500000);

  // A title of 50 characters is cut to 40; a unit without a whole frame is refused.
  xyz = "     1  " + std::string(50, 'T') + "\n";
  Core().xyzText = xyz.c_str();
  Core().header.xyz_size = uint32_t(xyz.size() + 1);
  (void)WriteUnitInfo(Core().base);
  EXPECT_EQ(std::string(Core().info.name), std::string(40, 'T'));
  Core().header.dt_dump = 0;
  EXPECT_EQ(WriteUnitInfo(Core().base), -1);
}

// The shell counts frames and steps with the engine's frame interval in
// steps (the interval rounded to whole steps): intervals that are not exact in
// binary or not a whole number of steps give the frames the engine writes.
TEST_F(Archive, FrameCountsFollowTheEnginesFrameInterval) {
  std::string xyz = "     3  water\n";
  Core().xyzText = xyz.c_str();
  Core().header.xyz_size = uint32_t(xyz.size() + 1);
  struct Case {
    float dt, dtDump;
    uint32_t nsteps, steps, frames, done, remaining;
  } cases[] = {
      {2.0f, 0.3f, 600, 15, 40, 10, 450},   // 0.3 is not exact in binary
      {2.0f, 0.3f, 600, 15, 40, 40, 0},     // every frame done
      {2.0f, 0.35f, 600, 17, 35, 35, 5},    // 17.4999997 steps: 17, a tail of 5 steps
      {1.25f, 0.0625f, 100, 5, 20, 7, 65},  // exact
      {2.0f, 0.14f, 70, 7, 10, 3, 49},      // 7 steps of 2 fs
      {0.5f, 100.0f, 500000, 20000, 25, 0, 500000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.dt) + " " + std::to_string(k.dtDump));
    UnitHeader& h = Core().header;
    h.dt = k.dt;
    h.dt_dump = k.dtDump;
    h.nsteps = k.nsteps;
    EXPECT_EQ(mdveltor::frameSteps(double(h.dt), double(h.dt_dump) * 0.1), k.steps);
    uint32_t frames = 0, steps = 0;
    ASSERT_EQ(UnitFramesTotal(h, &frames), 0);
    ASSERT_EQ(UnitFrameSteps(h, &steps), 0);
    EXPECT_EQ(frames, k.frames);
    EXPECT_EQ(steps, k.steps);
    write_restart(k.done);
    EXPECT_EQ(WriteUnitInfo(Core().base), int64_t(k.remaining));
    EXPECT_EQ(Core().info.frames_total, k.frames);
    EXPECT_EQ(Core().info.steps_per_frame, k.steps);
  }
  // Shorter than half a step, or more steps than the engine counts: refused.
  UnitHeader& h = Core().header;
  uint32_t frames = 0;
  h.dt = 2.0f;
  h.dt_dump = 0.009f;
  EXPECT_EQ(UnitFramesTotal(h, &frames), -1);
  h.dt_dump = 0.3f;
  h.nsteps = 0x80000000u;
  EXPECT_EQ(UnitFramesTotal(h, &frames), -1);
}

TEST_F(Archive, ExcerptTakesEveryTenthFrameWithinTheBound) {
  std::string arcText;
  for (uint32_t k = 1; k <= 25; ++k) arcText += frame_text(k, 3);
  std::vector<char> buf(1 << 16);
  struct Case {
    uint32_t frames;
    std::string expected;
  } cases[] = {{25, frame_text(10, 3) + frame_text(20, 3)}, {19, frame_text(10, 3)}, {9, ""}};
  for (const Case& c : cases) {
    std::string text;
    for (uint32_t k = 1; k <= c.frames; ++k) text += frame_text(k, 3);
    write_file(arc(), text);
    int64_t n = ReadArcFrames(arc().c_str(), buf.data(), buf.size(), 10);
    EXPECT_EQ(std::string(buf.data(), size_t(std::max<int64_t>(n, 0))), c.expected) << c.frames;
  }
  // A bound inside frame 20 keeps frame 10 and the whole lines that fit.
  write_file(arc(), arcText);
  const std::string f10 = frame_text(10, 3);
  const uint64_t bound = f10.size() + 65 + 10;
  int64_t n = ReadArcFrames(arc().c_str(), buf.data(), bound, 10);
  EXPECT_EQ(std::string(buf.data(), size_t(n)), f10 + frame_text(20, 3).substr(0, 65));
  EXPECT_EQ(ReadArcFrames(path("none.arc").c_str(), buf.data(), bound, 10), -1);
}

// With the built-in keys, a keyed digest is one hash over lead, file and
// trail: one SHA-1 context, so one secure-memory warning on standard output.
TEST_F(Archive, BuiltinKeyedDigestStartsOneHash) {
  unsetenv("QRV_KEY_FILE");
  const std::string text = frame_text(1, 2);
  write_file(path("frame"), text);
  CoreKeys keys{};
  ASSERT_EQ(BuiltinCoreKeys(&keys), 0);
  const std::string lead(reinterpret_cast<const char*>(keys.lead), 8);
  const std::string trail(reinterpret_cast<const char*>(keys.trail), 8);
  const std::string keyed = lead + text + trail;
  v3Digest expected{};
  ASSERT_EQ(v3Sha1Digest(&expected, keyed.data(), keyed.size()), 0);

  testing::internal::CaptureStdout();
  v3Digest d{};
  uint64_t len = 0;
  const int rc = ChecksumFile(&d, path("frame").c_str(), 0, &len);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << log();
  EXPECT_EQ(v3DigestEqual(&d, &expected), 1);
  const std::string warning = "Secure memory requested, but not available.\n";
  size_t count = 0;
  for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << out;
}

// The engine archives a frame before its restart file moves on to it: cut
// off in between, the archive holds one frame (or part of one) more than the
// restart file counts. The restart trims it back; the end-of-run check does not.
TEST_F(Archive, ArchiveAheadOfTheCheckpointIsTrimmedAtARestart) {
  ASSERT_EQ(add_frame(1, 2), 1);
  ASSERT_EQ(add_frame(2, 3), 1);
  const std::string twoArc = read_file(arc());
  const std::string twoChk = read_file(chk());
  ASSERT_EQ(add_frame(3, 4), 1);
  const std::string threeArc = read_file(arc());
  const std::string threeChk = read_file(chk());
  write_restart(2);
  struct Case {
    const char* what;
    std::string arc, chk;
    int plainCheck;  // the end-of-run check, which looks at the archive's length only
  } cases[] = {
      {"whole frame ahead", threeArc, threeChk, -1},
      {"record written, frame cut", threeArc.substr(0, twoArc.size() + 30), threeChk, -1},
      {"record cut", twoArc, threeChk.substr(0, 72 + 10), 0},
  };
  for (const Case& c : cases) {
    write_file(arc(), c.arc);
    write_file(chk(), c.chk);
    EXPECT_EQ(VerifyARCFile(), c.plainCheck) << c.what;
    clear_log();
    EXPECT_EQ(VerifyCheckpoint(), 0) << c.what << ": " << log();
    EXPECT_NE(log().find("Archive trimmed to the 2 frames of the checkpoint"), std::string::npos) << log();
    EXPECT_EQ(read_file(arc()), twoArc) << c.what;
    EXPECT_EQ(read_file(chk()), twoChk) << c.what;
  }
  // A damaged frame before the checkpoint is not trimmed away.
  std::string damaged = threeArc;
  damaged[10] ^= 0x01;
  write_file(arc(), damaged);
  write_file(chk(), threeChk);
  EXPECT_EQ(VerifyCheckpoint(), -1);
  EXPECT_EQ(read_file(arc()), damaged);
}

// A checkpoint with every frame done resumes only with its sealed
// statistics file: without it the run would take no step, write none and
// the unit would end without results at every retry.
TEST_F(Archive, LastFrameCheckpointNeedsItsSealedStatisticsFile) {
  Core().header.nsteps = 15000;  // three frames of 5000 steps
  for (uint32_t k = 1; k <= 3; ++k) ASSERT_EQ(add_frame(k, 2), 1);
  write_restart(3);
  const std::string bed = std::string(Core().base) + ".bed";
  clear_log();
  EXPECT_EQ(VerifyCheckpoint(), -1);
  EXPECT_NE(log().find("Every frame is done but the statistics file"), std::string::npos) << log();
  write_file(bed, "statistics\n");  // not sealed
  EXPECT_EQ(VerifyCheckpoint(), -1);
  std::string field = bed;
  field.resize(60, ' ');
  ASSERT_EQ(AppendChecksum(field.c_str(), 60), 1);
  EXPECT_EQ(VerifyCheckpoint(), 0) << log();
  // Short of the last frame the statistics file is written again anyway.
  std::remove(bed.c_str());
  write_restart(2);
  EXPECT_EQ(VerifyCheckpoint(), 0) << log();
  // So it is after the last frame when steps remain after it (a unit that is
  // not a whole number of frames): a kill there resumes, it does not start
  // the unit from scratch.
  Core().header.nsteps = 15001;
  ASSERT_EQ(add_frame(3, 2), 1);  // the restart at frame 2 trimmed it
  write_restart(3);
  EXPECT_EQ(VerifyCheckpoint(), 0) << log();
  EXPECT_EQ(WriteUnitInfo(Core().base), 1);
}
