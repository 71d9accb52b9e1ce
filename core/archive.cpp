#include "core/archive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/corelog.h"
#include "core/corestate.h"
#include "core/keys.h"
#include "core/workunit.h"
#include "platform/recordfile.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

constexpr uint64_t kDigestPiece = 65536;
constexpr int kTextMax = 999;
constexpr int kFrameIdLength = 64;

// A name handed over by the engine: a blank-padded field. Only trailing
// blanks are dropped, so a work directory with a blank in it still works.
std::string field_name(const char* name, int32_t length) {
  if (!name || length <= 0) return {};
  size_t n = strnlen(name, size_t(length));
  while (n > 0 && name[n - 1] == ' ') --n;
  return std::string(name, n);
}

std::string with_extension(const char* base, const char* ext) {
  // Unit files are named from at most the first 63 characters of <base>.
  return std::string(base, strnlen(base, 63)) + ext;
}

// Sequential lines of a file read through the file layer. A line is handed
// out without its line feed and without a carriage return before it, so
// frames with either line end read alike.
class LineReader {
 public:
  explicit LineReader(v3File* f) : f_(f), buf_(new char[kPiece]) {}
  bool next(std::string* line) {
    line->clear();
    bool any = false;
    for (;;) {
      if (pos_ == have_ && !fill()) {
        if (any && !line->empty() && line->back() == '\r') line->pop_back();
        return any;
      }
      any = true;
      const char* start = buf_.get() + pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', have_ - pos_));
      if (lf) {
        line->append(start, size_t(lf - start));
        pos_ += uint64_t(lf - start) + 1;
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      line->append(start, have_ - pos_);
      pos_ = have_;
    }
  }

 private:
  static constexpr uint64_t kPiece = 65536;
  bool fill() {
    uint64_t got = 0;
    if (v3FileRead(buf_.get(), &got, f_, kPiece) != 0 || got == 0) return false;
    have_ = got;
    pos_ = 0;
    return true;
  }
  v3File* f_;
  std::unique_ptr<char[]> buf_;
  uint64_t have_ = 0;
  uint64_t pos_ = 0;
};

int read_exact(v3File* f, void* dest, uint64_t n) {
  uint8_t* p = static_cast<uint8_t*>(dest);
  uint64_t done = 0;
  while (done < n) {
    uint64_t got = 0;
    if (v3FileRead(p + done, &got, f, n - done) != 0 || got == 0) return -1;
    done += got;
  }
  return 0;
}

int write_exact(v3File* f, const void* data, uint64_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  while (done < n) {
    uint64_t put = 0;
    if (v3FileWrite(f, &put, p + done, n - done) != 0 || put == 0) return -1;
    done += put;
  }
  return 0;
}

// Frame number of a 64-character frame identifier: its last four
// characters, which must all be digits.
bool parse_frame_number(const char* id, uint32_t* frame) {
  uint32_t v = 0;
  for (int i = 60; i < 64; ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
    v = v * 10 + uint32_t(id[i] - '0');
  }
  *frame = v;
  return true;
}

// 1: a number was read; 0: no restart file or a short one (logged); -1: the
// four characters are not a frame number.
int read_frame_header(const char* base, uint32_t* frame) {
  *frame = 0;
  std::string dyn = with_extension(base, ".dyn");
  v3File f{};
  if (v3FileOpen(&f, dyn.c_str(), V3_FILE_READ, 0) != 0) return 0;
  char id[kFrameIdLength];
  int rc = read_exact(&f, id, sizeof id);
  (void)v3FileClose(&f);
  if (rc != 0) {
    LogPrintf("Couldn't read frame header\n");
    return 0;
  }
  if (!parse_frame_number(id, frame)) {
    LogPrintf("Bad frame number in frame header of %.256s\n", dyn.c_str());
    return -1;
  }
  return 1;
}

// The title of the coordinate text: its first line from the ninth character
// on, at most 40 characters.
void copy_title(char out[41]) {
  CoreState& c = Core();
  std::memset(out, 0, 41);
  if (!c.xyzText) return;
  size_t size = c.header.xyz_size;
  size_t end = 0;
  while (end < size && c.xyzText[end] != '\n' && c.xyzText[end] != '\0') ++end;
  if (end > 0 && c.xyzText[end - 1] == '\r') --end;
  if (end <= 8) return;
  size_t n = end - 8 < 40 ? end - 8 : 40;
  std::memcpy(out, c.xyzText + 8, n);
}

// current.xyz from a frame held in memory: the frame's lines after its
// identifier, at most drawAtoms of them, LF-ended (a carriage return before
// a line feed is dropped), with the number of atom lines written over the
// first six characters.
void redraw_current(const uint8_t* frame, uint64_t size, int32_t drawAtoms) {
  CoreState& c = Core();
  const char* p = reinterpret_cast<const char*>(frame);
  const char* end = p + size;
  // The next line without its end; false at the end of the frame.
  auto next = [&](const char** start, size_t* length) {
    if (p == end) return false;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* stop = lf ? lf : end;
    *start = p;
    *length = size_t(stop - p);
    if (*length > 0 && p[*length - 1] == '\r') --*length;
    p = lf ? lf + 1 : end;
    return true;
  };
  static std::string out;  // work thread only; kept between frames
  out.clear();
  uint32_t written = 0;
  const char* line = nullptr;
  size_t length = 0;
  if (next(&line, &length)) {  // the frame identifier
    if (std::memchr(p, '\r', size_t(end - p)) == nullptr) {
      // LF-ended lines (the engine's frames) are copied in one piece.
      const char* from = p;
      while (int64_t(written) < int64_t(drawAtoms) && next(&line, &length)) ++written;
      out.append(from, size_t(p - from));
      if (written > 0 && out.back() != '\n') out += '\n';  // a last line without its end
    } else {
      while (int64_t(written) < int64_t(drawAtoms) && next(&line, &length)) {
        out.append(line, length);
        out += '\n';
        ++written;
      }
    }
  }
  char count[16];
  std::snprintf(count, sizeof count, "%6u", written > 0 ? written - 1 : 0u);
  if (out.size() < 6) out.resize(6, ' ');
  std::memcpy(out.data(), count, 6);
  // Written over the previous frame's file, which is as long as this one
  // but for a changed title or count: emptying it first would wipe it with
  // zeros and hand its storage back only to take it again. What is left
  // past the new end, if anything, is wiped and cut; a file no longer than
  // the new text needs no cut (which would still go through the file
  // system's truncation).
  v3File f{};
  if (v3FileOpen(&f, c.currentXyz, V3_FILE_WRITE | V3_FILE_CREATE, 0) != 0) {
    LogPrintf("Warning: Could not open current.xyz for writing\n");
    return;
  }
  if (write_exact(&f, out.data(), out.size()) != 0 ||
      (f.length > out.size() && v3FileTruncate(&f, out.size()) != 0))
    LogPrintf("Warning: Write error on current.xyz.\n");
  (void)v3FileClose(&f);
}

// The whole file in memory; false when it cannot be opened or read, is
// longer than a checksum record can tell, or changes its length meanwhile.
bool read_whole(const char* path, std::vector<uint8_t>* data) {
  v3FileStatus st{};
  if (v3FileInfo(&st, path) != 0 || st.length < 0 || uint64_t(st.length) > 0xFFFFFFFFu) return false;
  v3File f{};
  if (v3FileOpen(&f, path, V3_FILE_READ, 0) != 0) return false;
  data->resize(size_t(st.length));
  uint8_t more = 0;
  uint64_t extra = 0;
  const bool ok =
      read_exact(&f, data->data(), data->size()) == 0 && v3FileRead(&more, &extra, &f, 1) == 0 && extra == 0;
  (void)v3FileClose(&f);
  return ok;
}

// Starts a keyed digest: loads the keys, opens the hash and feeds the lead
// constant. -1 after logging when there is no digest to finish (the keys
// are wiped then); otherwise 0, or 1 when the lead could not be fed, and
// the caller finishes the digest and wipes the keys either way.
int begin_keyed_digest(v3HashContext* ctx, CoreKeys* keys, const char* path) {
  if (LoadCoreKeys(keys, false) != 0) return -1;
  const int rc = v3HashInit(ctx, v3Sha1Init, v3Sha1Update, v3Sha1Final);
  if (rc != 0) {
    LogPrintf(rc == -3 ? "- Checksum Memory allocation error\n" : "- Hashbegin failed on file %.256s\n",
              path);
    v3SecureZero(keys, sizeof *keys);
    return -1;
  }
  return v3HashUpdate(ctx, keys->lead, sizeof keys->lead) == 0 ? 0 : 1;
}

// The keyed digest of bytes in memory, as ChecksumFile gives it for a file
// holding them. 0, or -1 after logging.
int checksum_memory(v3Digest* out, const uint8_t* data, uint64_t size, const char* path) {
  CoreKeys keys{};
  v3HashContext ctx{};
  int rc = begin_keyed_digest(&ctx, &keys, path);
  if (rc < 0) return -1;
  if (rc == 0 && size > 0) rc = v3HashUpdate(&ctx, data, size);
  if (rc == 0) rc = v3HashUpdate(&ctx, keys.trail, sizeof keys.trail);
  v3SecureZero(&keys, sizeof keys);
  v3Digest d{};
  const int fin = v3HashFinal(&d, &ctx);
  if (rc != 0) LogPrintf("Hash failed\n");
  if (rc != 0 || fin != 0) return -1;
  *out = d;
  return 0;
}

int verify_archive(bool trimToCheckpoint);

// The file ends with the keyed digest of everything before it.
bool sealed_file(const std::string& path) {
  v3FileStatus st{};
  if (v3FileInfo(&st, path.c_str()) != 0 || st.length <= 32) return false;
  uint64_t body = uint64_t(st.length) - 32;
  v3Digest computed{}, trailer{};
  if (ChecksumFile(&computed, path.c_str(), 0, &body) != 0) return false;
  v3File f{};
  if (v3FileOpen(&f, path.c_str(), V3_FILE_READ, 0) != 0) return false;
  int rc = v3FileSeek(&f, uint64_t(st.length) - 32);
  if (rc == 0) rc = read_exact(&f, trailer.bytes, sizeof trailer.bytes);
  (void)v3FileClose(&f);  // opened for reading: nothing to lose
  return rc == 0 && v3DigestEqual(&computed, &trailer);
}

// The engine archives a frame before its restart file moves on to it, so an
// interrupt in between leaves the archive (and perhaps the checksum file)
// holding one frame more than the restart file counts. At a restart that
// tail is cut off once the frames before it have verified: the run computes
// the frame again. 0, or -1 when the files cannot be cut.
int trim_past_checkpoint(const char* archive, uint64_t arcLength, const char* chkName, uint32_t frames) {
  const uint64_t chkLength = uint64_t(frames) * CHECKSUM_RECORD_SIZE;
  v3FileStatus arcSt{}, chkSt{};
  if (v3FileInfo(&arcSt, archive) != 0 || v3FileInfo(&chkSt, chkName) != 0) return 0;
  if (uint64_t(arcSt.length) <= arcLength && uint64_t(chkSt.length) <= chkLength) return 0;
  auto cut = [](const char* path, uint64_t length) {
    v3File f{};
    if (v3FileOpen(&f, path, V3_FILE_WRITE, 0) != 0) return -1;
    int rc = v3FileTruncate(&f, length);
    if (v3FileClose(&f) != 0) rc = -1;
    return rc;
  };
  if (cut(archive, arcLength) != 0 || cut(chkName, chkLength) != 0) {
    LogPrintf("VerifyARCFile: Couldn't trim the archive to the checkpoint\n");
    return -1;
  }
  LogPrintf("Archive trimmed to the %u frames of the checkpoint\n", frames);
  return 0;
}

void frame_header_message(uint32_t k, const char* got, const char* expected) {
  char g[kFrameIdLength + 1];
  std::memcpy(g, got, kFrameIdLength);
  g[kFrameIdLength] = '\0';
  LogPrintf("Header on frame %u differs from expected header\nGot:      %.256s\nExpected: %.256s\n", k, g,
            expected);
}

}  // namespace

int ChecksumFile(v3Digest* out, const char* path, uint64_t offset, uint64_t* length) {
  if (!out || !path || !length) return -1;
  if (*length == 0) {
    v3FileStatus st{};
    if (v3FileInfo(&st, path) != 0) {
      LogPrintf("- Couldn't get info for file %.256s\n", path);
      return -1;
    }
    *length = uint64_t(st.length);
  }
  v3File f{};
  if (v3FileOpen(&f, path, V3_FILE_READ, 0) != 0) {
    LogPrintf("- Couldn't open file %.256s for checksum\n", path);
    return -1;
  }
  uint64_t todo = *length;
  if (offset != 0 && v3FileSeek(&f, offset) != 0) {
    LogPrintf("Premature end of file when checksumming (bytestodo = %u)\n", uint32_t(todo));
    (void)v3FileClose(&f);
    return -1;
  }
  CoreKeys keys{};
  v3HashContext ctx{};
  int rc = begin_keyed_digest(&ctx, &keys, path);
  if (rc < 0) {
    (void)v3FileClose(&f);
    return -1;
  }
  std::unique_ptr<uint8_t[]> piece(new uint8_t[kDigestPiece]);
  while (rc == 0 && todo > 0) {
    uint64_t want = todo < kDigestPiece ? todo : kDigestPiece;
    uint64_t got = 0;
    if (v3FileRead(piece.get(), &got, &f, want) != 0 || got == 0) {
      LogPrintf("Premature end of file when checksumming (bytestodo = %u)\n", uint32_t(todo));
      rc = 1;
      break;
    }
    if (v3HashUpdate(&ctx, piece.get(), got) != 0) {
      LogPrintf("Hash failed\n");
      rc = 1;
      break;
    }
    todo -= got;
  }
  if (rc == 0) rc = v3HashUpdate(&ctx, keys.trail, sizeof keys.trail);
  v3SecureZero(&keys, sizeof keys);
  (void)v3FileClose(&f);
  v3Digest d{};
  int fin = v3HashFinal(&d, &ctx);
  if (rc != 0 || fin != 0) return -1;
  *out = d;
  return 0;
}

int AddToArc(const int32_t* drawAtoms, const char* name, int32_t nameLength) {
  CoreState& c = Core();
  const std::string frame = field_name(name, nameLength);
  // The frame is read once: its digest, the archive's copy and current.xyz
  // all come from these bytes.
  static std::vector<uint8_t> bytes;  // work thread only; kept between frames
  v3Digest digest{};
  if (!read_whole(frame.c_str(), &bytes) ||
      checksum_memory(&digest, bytes.data(), bytes.size(), frame.c_str()) != 0) {
    LogPrintf("Warning: Could not calculate checksums on file %.256s\n", frame.c_str());
    (void)v3FileDelete(frame.c_str());
    return 0;
  }
  v3File arc{};
  if (v3FileOpen(&arc, c.archive, V3_FILE_WRITE | V3_FILE_APPEND | V3_FILE_CREATE, 0) != 0) {
    LogPrintf("AddToArc: Couldn't open ARC file for appending\n");
    (void)v3FileDelete(frame.c_str());
    return 0;
  }
  c.checksumming = 1;

  uint8_t record[CHECKSUM_RECORD_SIZE];
  const uint32_t len32 = uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i) record[i] = uint8_t(len32 >> (8 * i));  // little-endian
  std::memcpy(record + 4, digest.bytes, sizeof digest.bytes);
  const std::string chk = std::string(c.base) + ".chk";
  v3File chkFile{};
  if (v3FileOpen(&chkFile, chk.c_str(), V3_FILE_WRITE | V3_FILE_APPEND | V3_FILE_CREATE, 0) != 0) {
    LogPrintf("Warning: Could not save checksum for arf file\n");
  } else {
    if (write_exact(&chkFile, record, sizeof record) != 0)
      LogPrintf("Warning: Could not save checksum for arf file\n");
    (void)v3FileClose(&chkFile);
  }

  if (!bytes.empty() && write_exact(&arc, bytes.data(), bytes.size()) != 0) {
    LogPrintf("Couldn't write xyz data to arcfile\n");
    c.checksumming = 0;
    (void)v3FileClose(&arc);
    (void)v3FileDelete(frame.c_str());
    return 0;
  }
  (void)v3FileClose(&arc);
  c.checksumming = 0;

  redraw_current(bytes.data(), bytes.size(), drawAtoms ? *drawAtoms : 0);
  (void)v3FileDelete(frame.c_str());
  return 1;
}

int AppendChecksum(const char* name, int32_t nameLength) {
  CoreState& c = Core();
  const std::string file = field_name(name, nameLength);
  c.checksumming = 1;
  int ok = 1;
  uint64_t length = 0;
  v3Digest digest{};
  if (ChecksumFile(&digest, file.c_str(), 0, &length) != 0) {
    LogPrintf("Warning: Could not calculate checksums on file %.256s\n", file.c_str());
    ok = 0;
  } else {
    v3File f{};
    if (v3FileOpen(&f, file.c_str(), V3_FILE_WRITE | V3_FILE_APPEND, 0) != 0) {
      LogPrintf("Warning: Could not open file %.256s to save checksum\n", file.c_str());
      ok = 0;
    } else {
      if (write_exact(&f, digest.bytes, sizeof digest.bytes) != 0) {
        LogPrintf("Warning: Could not write checksum to file %.256s\n", file.c_str());
        ok = 0;
      }
      (void)v3FileClose(&f);
    }
  }
  c.checksumming = 0;
  return ok;
}

int WriteUnitInfoRecord() {
  CoreState& c = Core();
  char temp[V3_PATH_MAX];
  int n = std::snprintf(temp, sizeof temp, "%s.tmp", c.unitInfoFile);
  if (n < 0 || n >= int(sizeof temp)) return -1;
  // Written under the temporary name, over the record of an earlier frame
  // that the move below left there, then moved into place in one step: the
  // client never reads a half-written record, and no frame pays for making
  // a new file and releasing the old one.
  v3File f{};
  if (v3FileOpen(&f, temp, V3_FILE_WRITE | V3_FILE_CREATE, 0) != 0) return -1;
  int rc = write_exact(&f, &c.info, sizeof c.info);
  if (rc == 0 && f.length > sizeof c.info && v3FileTruncate(&f, sizeof c.info) != 0) rc = -1;
  if (v3FileClose(&f) != 0) rc = -1;
  if (rc == 0 && !rec::moveOver(temp, c.unitInfoFile)) rc = -1;
  if (rc != 0) (void)v3FileDelete(temp);
  return rc;
}

void FrameCompleted(const int32_t*, const char* text, int32_t textLength) {
  CoreState& c = Core();
  c.info.frames_done += 1;
  int shown = textLength < 0 ? 0 : (textLength > kTextMax ? kTextMax : int(textLength));
  LogPrintf("%.*s (%u)\n", shown, text ? text : "", c.info.frames_done);
  (void)WriteUnitInfoRecord();
}

uint32_t ReadCheckpointFrame(const char* base) {
  uint32_t frame = 0;
  return read_frame_header(base, &frame) == 1 ? frame : 0;
}

int64_t WriteUnitInfo(const char* base) {
  CoreState& c = Core();
  const UnitHeader& h = c.header;
  uint32_t total = 0, steps = 0;
  if (UnitFramesTotal(h, &total) != 0 || UnitFrameSteps(h, &steps) != 0) {
    LogPrintf("- Error: Bad work unit. No whole frame in nsteps %u dt %f dt_dump %f\n", h.nsteps,
              double(h.dt), double(h.dt_dump));
    return -1;
  }
  uint32_t done = ReadCheckpointFrame(base);
  if (done > total) done = 0;  // not a checkpoint of this unit
  // Frame k ends at step k x steps, as the engine saves it.
  const uint32_t remaining = uint32_t(uint64_t(h.nsteps) - uint64_t(done) * steps);
  std::memset(&c.info, 0, sizeof c.info);
  c.info.type = UNIT_INFO_TYPE;
  copy_title(c.info.name);
  c.info.frames_total = total;
  c.info.frames_done = done;
  c.info.steps_per_frame = steps;
  c.remainingSteps = remaining;
  (void)WriteUnitInfoRecord();
  return remaining;
}

int VerifyCheckpoint() {
  CoreState& c = Core();
  const std::string dyn = with_extension(c.base, ".dyn");
  v3FileStatus st{};
  if (v3FileInfo(&st, dyn.c_str()) != 0 || st.length == 0) {
    LogPrintf("- Couldn't get size info for dyn file: %.256s\n", dyn.c_str());
    return -1;
  }
  if (st.length <= 32) {
    LogPrintf("Error: Hashes not equal on file %.256s\n", dyn.c_str());
    return -1;
  }
  uint64_t body = uint64_t(st.length) - 32;
  v3Digest computed{};
  bool have = ChecksumFile(&computed, dyn.c_str(), 0, &body) == 0;
  v3File f{};
  if (v3FileOpen(&f, dyn.c_str(), V3_FILE_READ, 0) != 0) return -1;
  v3Digest trailer{};
  int rc = v3FileSeek(&f, uint64_t(st.length) - 32);
  if (rc == 0) rc = read_exact(&f, trailer.bytes, sizeof trailer.bytes);
  (void)v3FileClose(&f);
  if (rc != 0) return -1;
  if (!have || !v3DigestEqual(&computed, &trailer)) {
    LogPrintf("Error: Hashes not equal on file %.256s\n", dyn.c_str());
    return -1;
  }
  LogPrintf("Hashes matched on file %.256s\n", dyn.c_str());
  // A restart file that counts more frames than the unit has is not this
  // unit's checkpoint.
  uint32_t total = 0, done = 0, steps = 0;
  if (read_frame_header(c.base, &done) == 1 && UnitFramesTotal(c.header, &total) == 0 &&
      UnitFrameSteps(c.header, &steps) == 0) {
    if (done > total) {
      LogPrintf("Error: Checkpoint frame %u is beyond the unit's %u frames\n", done, total);
      return -1;
    }
    // With every frame done the resumed run takes no step, so the statistics
    // file of the last step must be there and sealed: without it the unit
    // would end without results at every retry.
    const std::string bed = with_extension(c.base, ".bed");
    // Steps after the last frame are still to run when the unit is not a
    // whole number of frames: those write the statistics file themselves.
    const bool noStepLeft = uint64_t(done) * steps >= c.header.nsteps;
    if (done == total && noStepLeft && !sealed_file(bed)) {
      LogPrintf("Error: Every frame is done but the statistics file %.256s is missing or not sealed\n",
                bed.c_str());
      return -1;
    }
  }
  return verify_archive(true);
}

int VerifyARCFile() { return verify_archive(false); }

namespace {

int verify_archive(bool trimToCheckpoint) {
  CoreState& c = Core();
  v3File arc{}, chk{};
  if (v3FileOpen(&arc, c.archive, V3_FILE_READ, 0) != 0) {
    LogPrintf("VerifyARCFile: Couldn't open ARC file for verification\n");
    return -1;
  }
  const std::string chkName = std::string(c.base) + ".chk";
  if (v3FileOpen(&chk, chkName.c_str(), V3_FILE_READ, 0) != 0) {
    LogPrintf("VerifyARCFile: Couldn't open CHK file for verification\n");
    (void)v3FileClose(&arc);
    return -1;
  }
  auto fail = [&]() {
    (void)v3FileClose(&arc);
    (void)v3FileClose(&chk);
    return -1;
  };
  char expected[65];
  BuildRunHeader(expected);
  uint32_t frames = 0;
  if (read_frame_header(c.base, &frames) < 0) {
    LogPrintf("VerifyARCFile: Bad frame number in the restart file. Failed verification\n");
    return fail();
  }
  uint64_t offset = 0;
  for (uint32_t k = 1; k <= frames; ++k) {
    uint8_t record[CHECKSUM_RECORD_SIZE];
    if (read_exact(&chk, record, sizeof record) != 0) {
      LogPrintf("VerifyARCFile: Error reading chk file. Failed verification\n");
      return fail();
    }
    uint64_t length = uint64_t(record[0]) | uint64_t(record[1]) << 8 | uint64_t(record[2]) << 16 |
                      uint64_t(record[3]) << 24;
    // A frame holds at least its identifier line and a line end.
    if (length <= kFrameIdLength) {
      LogPrintf("VerifyARCFile: Bad frame length %u in chk file (frame %u). Failed verification\n",
                uint32_t(length), k);
      return fail();
    }
    v3Digest stored{}, computed{};
    std::memcpy(stored.bytes, record + 4, sizeof stored.bytes);
    uint64_t want = length;
    if (ChecksumFile(&computed, c.archive, offset, &want) != 0) {
      LogPrintf("VerifyARCFile: Error checksumming arcfile. Failed verification\n");
      return fail();
    }
    if (!v3DigestEqual(&stored, &computed)) {
      LogPrintf("VerifyARCFile: Checksums don't match (frame %u). Failed verification\n", k);
      return fail();
    }
    char number[8];
    std::snprintf(number, sizeof number, "%04u", k);
    std::memcpy(expected + 60, number, 4);
    char got[kFrameIdLength] = {};
    if (v3FileSeek(&arc, offset) != 0 || read_exact(&arc, got, sizeof got) != 0 ||
        std::memcmp(got, expected, kFrameIdLength) != 0) {
      frame_header_message(k, got, expected);
      return fail();
    }
    offset += length;
  }
  (void)v3FileClose(&arc);
  (void)v3FileClose(&chk);
  if (trimToCheckpoint && trim_past_checkpoint(c.archive, offset, chkName.c_str(), frames) != 0) return -1;
  v3FileStatus st{};
  if (v3FileInfo(&st, c.archive) != 0) {
    LogPrintf("- VerifyARCFile: Couldn't get length info for ARC file\n");
    return -1;
  }
  if (uint64_t(st.length) != offset) {
    LogPrintf("- VerifyARCFile: ARC file size exceeds expected bound (%u vs %u)\n", uint32_t(st.length),
              uint32_t(offset));
    return -1;
  }
  LogPrintf("ARC file integrity verified\n");
  return 0;
}

}  // namespace

int64_t ReadArcFrames(const char* path, char* buffer, uint64_t bound, uint32_t every) {
  v3File f{};
  if (!path || !buffer || v3FileOpen(&f, path, V3_FILE_READ, 0) != 0) {
    LogPrintf("Error in reading in %.256s\n", path ? path : "");
    return -1;
  }
  LineReader lines(&f);
  uint64_t copied = 0;
  bool full = false;
  // Copies one line and its line feed; false (and the excerpt ends) when it
  // does not fit before the bound.
  auto copy = [&](const std::string& line) {
    if (full || line.size() + 1 > bound - copied) {
      full = true;
      return false;
    }
    std::memcpy(buffer + copied, line.data(), line.size());
    buffer[copied + line.size()] = '\n';
    copied += line.size() + 1;
    return true;
  };
  std::string id, count, line;
  for (uint32_t frame = 1; !full; ++frame) {
    if (!lines.next(&id)) break;
    const bool keep = every != 0 && frame % every == 0;
    if (!lines.next(&count)) break;
    if (keep && (!copy(id) || !copy(count))) break;
    long atoms = std::strtol(count.c_str(), nullptr, 10);
    bool ended = false;
    for (long i = 0; i < atoms; ++i) {
      if (!lines.next(&line)) {
        ended = true;
        break;
      }
      if (keep && !copy(line)) break;
    }
    if (ended) break;
  }
  (void)v3FileClose(&f);
  return int64_t(copied);
}

void BuildRunHeader(char out[65]) {
  const uint8_t* id = Core().header.id;
  uint32_t w[4];
  for (int i = 0; i < 4; ++i)
    w[i] = uint32_t(id[4 * i]) | uint32_t(id[4 * i + 1]) << 8 | uint32_t(id[4 * i + 2]) << 16 |
           uint32_t(id[4 * i + 3]) << 24;
  char text[80];
  int n = std::snprintf(text, sizeof text, "%X-%X-%X-%X:", w[0], w[1], w[2], w[3]);
  std::memset(out, ' ', 64);
  std::memcpy(out, text, size_t(n) < 64 ? size_t(n) : 64);
  out[64] = '\0';
}
