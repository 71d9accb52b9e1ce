/*
 * Reads, verifies, builds and writes signed files that hold a header and a payload, raw or
 * bzip2-packed. ReadWorkUnit fills the shared state behind Core(), so it must succeed before
 * CheckWorkUnitHeader looks at that state; WriteWorkResults later takes its header and result
 * sections from there. BuildWorkUnit and ReadResultsFile are the opposite ends of those two
 * formats and leave the core state alone. The four file routines share ComputeSignature, which
 * needs the header in file byte order and the payload unpacked: writers sign before packing,
 * readers unpack before comparing.
 */
#include "core/workunit.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/corelog.h"
#include "core/corestate.h"
#include "core/keys.h"
#include "mdveltor/border.h"
#include "vexa/v3/lib/buffer.h"
#include "vexa/v3/lib/bzip2lib/bzipvexa.h"
#include "vexa/v3/lib/memory.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

// Offsets of the 32-bit numeric fields of the header.
constexpr size_t kNumericFields[] = {0x00, 0x04, 0x08, 0x0C, 0x34, 0x38, 0x3C, 0x64, 0x68, 0x6C, 0x70,
                                     0x74, 0x78, 0x7C, 0x80, 0x84, 0x88, 0x8C, 0x90, 0x94, 0x98, 0x9C};

// The bzip2 level WriteWorkResults passes to CompressBuffer; BuildWorkUnit takes its level from
// the caller instead.
constexpr int kResultsLevel = 5;

// A digest cannot cover its own bytes, so signer and verifier both hash the header with these two
// fields set to FF.
void fill_signature_area(UnitHeader* h) {
  std::memset(h->signature, 0xFF, sizeof h->signature);
  std::memset(h->marker, 0xFF, sizeof h->marker);
}

// Reads until n bytes are in or the file ends; *got receives the count.
int read_full(v3File* f, void* dest, uint64_t n, uint64_t* got) {
  uint8_t* p = static_cast<uint8_t*>(dest);
  *got = 0;
  while (*got < n) {
    uint64_t want = n - *got;
    // One call asks for at most 1 GiB: a request for 2.5 GiB takes at least three reads, and the
    // loop also carries on after a short one.
    if (want > (1u << 30)) want = 1u << 30;
    uint64_t r = 0;
    if (v3FileRead(p + *got, &r, f, want) != 0) return -1;
    // The end of the file is no error here: the result is 0 with *got below n, so callers must
    // compare the count themselves.
    if (r == 0) break;
    *got += r;
  }
  return 0;
}

int write_full(v3File* f, const void* data, uint64_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  while (done < n) {
    uint64_t want = n - done;
    if (want > (1u << 30)) want = 1u << 30;
    uint64_t w = 0;
    // A write that reports success but takes no bytes counts as a failure, since the loop would
    // otherwise spin without progress.
    if (v3FileWrite(f, &w, p + done, want) != 0 || w == 0) return -1;
    done += w;
  }
  return 0;
}

// Picks one big-endian field out of a header that stays in file order, because the same bytes are
// still needed for the signature.
uint32_t be32_field(const UnitHeader& fileHeader, size_t offset) {
  uint32_t v = 0;
  v3LoadU32(&v, reinterpret_cast<const uint8_t*>(&fileHeader) + offset);
  return v;
}

// Runs one whole stream over src; see CompressBuffer.
int run_stream(int mode, const void* src, uint64_t srcLength, void* dest, uint64_t capacity,
               uint64_t* outLength, int level) {
  const bool packing = mode == V3_MODE_COMPRESS;
  v3Buffer buf{};
  if (v3BufferCreate(&buf, 0x15000, V3_BUFFER_FIFO, 0x5000, nullptr, 0) != 0) {
    LogPrintf("Couldn't v3BufferCreate\n");
    return -1;
  }
  v3CompressStream s{};
  // The stream's output limit (0 would mean none): the destination's capacity.
  const uint64_t limit = capacity ? capacity : 1;
  // Only unpacking passes the limit, which stops a small stream from growing without bound in
  // memory. Packing passes 0, no limit, and relies on the length check further down.
  if (v3Bzip2Init(&buf, &s, mode, packing ? level : 0, packing ? 0 : limit) != 0) {
    LogPrintf(packing ? "Couldn't v3CompressInit\n" : "Couldn't v3DecompressInit\n");
    v3BufferFree(&buf);
    return -1;
  }
  static const uint8_t nothing = 0;
  int rc = 0;
  // Empty input is given the address of a static byte, so the call gets a valid pointer together
  // with length 0.
  if (v3Compress(&buf, &s, srcLength ? src : &nothing, srcLength) != 0) {
    LogPrintf(packing ? "Couldn't v3Compress\n" : "Couldn't v3Decompress\n");
    rc = -1;
  }
  // The stream is ended even after v3Compress failed, since the back end has to be released either
  // way; rc keeps the earlier failure and prevents a second message.
  if (v3CompressEnd(&buf, &s) != 0) {
    if (rc == 0) LogPrintf(packing ? "Couldn't v3CompressEnd\n" : "Couldn't v3DeompressEnd\n");
    rc = -1;
    v3CompressEnd(&buf, &s);  // releases the back end after a failed end
  }
  if (rc == 0) {
    uint64_t n = v3BufferLength(&buf);
    // Output as a share of input: 1000 bytes packed to 250 log 25.0, and 250 unpacked to 1000 log
    // 400.0. Empty input logs 0.0 instead of dividing by zero.
    double percent = srcLength ? double(n) * 100.0 / double(srcLength) : 0.0;
    LogPrintf(packing ? "Done: %u -> %u (compressed to %.1f percent)\n"
                      : "Done: %u -> %u (decompressed %.1f percent)\n",
              uint32_t(srcLength), uint32_t(n), percent);
    // This is the check that protects dest. It matters for packing, which ran without a limit, and
    // for capacity 0, where the limit was raised to 1 and a single byte could still come through.
    if (n > capacity) {
      LogPrintf("Output of %u bytes exceeds its %u-byte block\n", uint32_t(n), uint32_t(capacity));
      rc = -1;
    } else {
      *outLength = n;
      // Fewer bytes than the buffer reported is a failure, although *outLength is already set by
      // then; callers go by the return value.
      if (n > 0 && v3BufferGet(dest, n, &buf) != n) rc = -1;
    }
  }
  v3BufferFree(&buf);
  return rc;
}

}  // namespace

// Converts in place, so it must run exactly once on a header in file order: on a little-endian
// host a second call would swap the bytes back. The copy through v avoids reading a field through
// a pointer of the wrong type.
void HeaderToHost(UnitHeader* h) {
  uint8_t* p = reinterpret_cast<uint8_t*>(h);
  for (size_t off : kNumericFields) {
    uint32_t v = 0;
    v3LoadU32(&v, p + off);
    std::memcpy(p + off, &v, 4);
  }
}

// The inverse of HeaderToHost over the same offset table. A numeric field added to the header
// needs its offset there, or both directions will skip it.
void HeaderToFile(UnitHeader* h) {
  uint8_t* p = reinterpret_cast<uint8_t*>(h);
  for (size_t off : kNumericFields) {
    uint32_t v = 0;
    std::memcpy(&v, p + off, 4);
    v3SaveU32(p + off, v);
  }
}

// Hashes a copy of the header, so the caller's signature and marker survive. The sections run on
// without separators or lengths, so sections of 3 and 5 bytes give the same digest as one block of
// 8; ReadResultsFile relies on this when it checks four sections as one.
int ComputeSignature(v3Digest* out, const UnitHeader& fileHeader, const SignedSection* sections, int count,
                     bool results) {
  UnitHeader h = fileHeader;
  fill_signature_area(&h);
  v3HashContext ctx{};
  if (v3HashInit(&ctx, v3Sha1Init, v3Sha1Update, v3Sha1Final) != 0) {
    LogPrintf("- Error: Couldn't save checksums\n");
    return -1;
  }
  uint8_t key[16];
  if (InitSecretKey(key) != 0) {
    LogPrintf(results ? "Error: Could not initialize secret key.\n"
                      : "- Error: Could not initialize secret key.\n");
    // The hash already started is still finished, into a digest that is dropped.
    v3Digest scratch;
    (void)v3HashFinal(&scratch, &ctx);
    return -1;
  }
  // The key is split: its first 8 bytes go before the header and its last 8 after the sections.
  // Changing this order changes every signature.
  int rc = v3HashUpdate(&ctx, key, 8);
  if (rc == 0) rc = v3HashUpdate(&ctx, &h, sizeof h);
  for (int i = 0; i < count && rc == 0; ++i)
    if (sections[i].size != 0) rc = v3HashUpdate(&ctx, sections[i].data, sections[i].size);
  if (rc == 0) rc = v3HashUpdate(&ctx, key + 8, 8);
  // The key is wiped before rc is examined, so the update-failure path clears it too.
  v3SecureZero(key, sizeof key);
  if (rc != 0) {
    LogPrintf("-Error: Couldn't update checksum variables\n");
    v3Digest scratch;
    (void)v3HashFinal(&scratch, &ctx);
    return -1;
  }
  return v3HashFinal(out, &ctx) == 0 ? 0 : -1;
}

// Expects host order. With dt 2 (fs) and dt_dump 10, the interval is 10 x 0.1 = 1 ps, which is 500
// steps. *steps is written only on success.
int UnitFrameSteps(const UnitHeader& h, uint32_t* steps) {
  const long long s = mdveltor::frameSteps(double(h.dt), double(h.dt_dump) * 0.1);
  if (s < 1 || s >= mdveltor::kFrameStepsTooLong) return -1;
  *steps = uint32_t(s);
  return 0;
}

int UnitFramesTotal(const UnitHeader& h, uint32_t* total) {
  uint32_t steps = 0;
  if (UnitFrameSteps(h, &steps) != 0) return -1;
  // The engine counts its steps in an int.
  if (h.nsteps > uint32_t(INT32_MAX)) return -1;
  // The division drops the tail: 1250 steps at 500 per frame give 2 frames. UnitFrameSteps has
  // ensured that steps is at least 1.
  const uint32_t t = h.nsteps / steps;
  // A unit shorter than one frame is refused: 400 steps at 500 per frame divide to 0.
  if (t < 1) return -1;
  *total = t;
  return 0;
}

int CompressBuffer(const void* src, uint64_t srcLength, void* dest, uint64_t capacity, uint64_t* outLength,
                   int level) {
  // Null pointers are refused even when the matching length is 0, so callers with empty data pass
  // the address of a dummy byte.
  if (!src || !dest || !outLength) return -1;
  return run_stream(V3_MODE_COMPRESS, src, srcLength, dest, capacity, outLength, level);
}

int DecompressBuffer(const void* src, uint64_t srcLength, void* dest, uint64_t capacity,
                     uint64_t* outLength) {
  if (!src || !dest || !outLength) return -1;
  return run_stream(V3_MODE_DECOMPRESS, src, srcLength, dest, capacity, outLength, 0);
}

// Drops the previous unit first, so after a failure the core has no payload and its text pointers
// are null. The new header, payload and pointers are stored only at the end, once the signature
// and the final zero bytes have been checked; until then the payload belongs to this function and
// each error path frees it.
int ReadWorkUnit(const char* path) {
  CoreState& c = Core();
  v3MemFree(c.payload);
  c.payload = nullptr;
  c.payloadSize = 0;
  c.xyzText = c.keyText = c.prmText = nullptr;

  v3File f{};
  if (v3FileOpen(&f, path, V3_FILE_READ, 0) != 0) return -1;
  UnitHeader h{};
  uint64_t got = 0;
  if (read_full(&f, &h, sizeof h, &got) != 0 || got != sizeof h) {
    (void)v3FileClose(&f);
    return -1;
  }
  // The fields are read one by one rather than with HeaderToHost, since ComputeSignature below
  // needs h exactly as it was in the file.
  const uint32_t unitType = be32_field(h, offsetof(UnitHeader, unit_type));
  if (unitType != UNIT_QRV) {
    LogPrintf("Error: Unit type %u, not UNIT_QRV\n", unitType);
    (void)v3FileClose(&f);
    return -1;
  }
  const uint32_t extra = be32_field(h, offsetof(UnitHeader, extra_size));
  const uint32_t arc = be32_field(h, offsetof(UnitHeader, arc_size));
  const uint32_t xyz = be32_field(h, offsetof(UnitHeader, xyz_size));
  const uint32_t key = be32_field(h, offsetof(UnitHeader, key_size));
  const uint32_t prm = be32_field(h, offsetof(UnitHeader, prm_size));
  const uint32_t compressed = be32_field(h, offsetof(UnitHeader, compressed));
  // The sizes come from a header not yet verified: check them before
  // anything is allocated or decompressed.
  const uint64_t total = uint64_t(xyz) + key + prm;
  // The sum is taken in 64 bits, so three large 32-bit sizes cannot wrap to a small total. No text
  // may be empty, because each must at least hold its final zero byte, which is looked up at size
  // - 1.
  if (extra != 0 || arc != 0 || xyz == 0 || key == 0 || prm == 0 || total > UNIT_PAYLOAD_MAX) {
    LogPrintf(
        "- Error: Bad work unit. Section sizes out of bounds (extra %u, arc %u, xyz %u, key %u, prm %u)\n",
        extra, arc, xyz, key, prm);
    (void)v3FileClose(&f);
    return -1;
  }
  uint8_t* payload = static_cast<uint8_t*>(v3MemAlloc(total, v3MemKindOrdinary));
  if (!payload) {
    LogPrintf("- Error: No memory for the work unit data (%u bytes)\n", uint32_t(total));
    (void)v3FileClose(&f);
    return -1;
  }
  int rc = 0;
  // Only the value 1 means packed; any other value is read as a raw payload.
  if (compressed == 1) {
    // The stream runs to the end of the file. It may be a little longer than
    // the texts it holds (tiny or incompressible texts), never by more than
    // bzip2's worst-case growth, which bounds the read.
    uint64_t rest = f.length > sizeof h ? f.length - sizeof h : 0;
    // For texts of 6400 bytes the read is capped at 6400 + 100 + 4096 = 10596 bytes, however long
    // the file is.
    uint64_t bound = total + total / 64 + 4096;
    if (rest > bound) rest = bound;
    uint8_t* stream = static_cast<uint8_t*>(v3MemAlloc(rest ? rest : 1, v3MemKindOrdinary));
    uint64_t out = 0;
    // The unpacked length must equal total exactly: a shorter result would leave the end of the
    // payload unset, and the texts are located by the header's sizes.
    if (!stream || read_full(&f, stream, rest, &got) != 0 ||
        DecompressBuffer(stream, got, payload, total, &out) != 0 || out != total) {
      LogPrintf("- Fatal: Could not decompress work unit data.\n");
      rc = -1;
    }
    v3MemFree(stream);
  } else if (read_full(&f, payload, total, &got) != 0 || got != total) {
    rc = -1;
  }
  (void)v3FileClose(&f);
  if (rc != 0) {
    v3MemFree(payload);
    return -1;
  }

  v3Digest saved{};
  std::memcpy(saved.bytes, h.signature, sizeof saved.bytes);
  // The three texts are signed as one section, in the same form BuildWorkUnit signs them.
  SignedSection section{payload, total};
  v3Digest computed{};
  if (ComputeSignature(&computed, h, &section, 1, false) != 0) {
    v3MemFree(payload);
    return -1;
  }
  if (!v3DigestEqual(&computed, &saved)) {
    LogPrintf("- Error: Bad work unit. Digital signatures don't match\n");
    v3MemFree(payload);
    return -1;
  }
  // Each text is used up to its final zero byte, which must be in place.
  if (payload[xyz - 1] != 0 || payload[xyz + key - 1] != 0 || payload[total - 1] != 0) {
    LogPrintf("- Error: Bad work unit. A text lacks its final zero byte\n");
    v3MemFree(payload);
    return -1;
  }
  // From here the file's signature is no longer needed, and the header kept in the core holds FF
  // bytes in its place.
  fill_signature_area(&h);
  HeaderToHost(&h);
  c.header = h;
  c.payload = payload;
  c.payloadSize = total;
  // The texts lie back to back: with xyz 100 and key 50 they start at offsets 0, 100 and 150. The
  // pointers point into payload and become invalid when the next ReadWorkUnit frees it.
  c.xyzText = reinterpret_cast<const char*>(payload);
  c.keyText = c.xyzText + xyz;
  c.prmText = c.keyText + key;
  return 0;
}

// Works on the header ReadWorkUnit left in host order. code may be null when the caller needs only
// the verdict.
int CheckWorkUnitHeader(int* code) {
  CoreState& c = Core();
  const UnitHeader& h = c.header;
  if (h.status != STATUS_NEW_UNIT) {
    if (code) *code = 111;
    return -1;
  }
  // A unit that asks for a newer core than this one is refused; an equal or lower version passes.
  if (h.core_version > CORE_VERSION || h.unit_type != UNIT_QRV) {
    if (code) *code = 110;
    return -1;
  }
  // UnitFramesTotal would refuse the next three cases with the same -1. They are tested one at a
  // time so that each logs its own cause.
  uint32_t frames = 0, steps = 0;
  if (UnitFrameSteps(h, &steps) != 0) {
    LogPrintf("- Error: Bad work unit. The frame interval dt_dump %f is no usable number of steps of dt %f\n",
              double(h.dt_dump), double(h.dt));
    if (code) *code = 111;
    return -1;
  }
  if (h.nsteps > uint32_t(INT32_MAX)) {
    LogPrintf("- Error: Bad work unit. nsteps %u exceeds the engine's %d steps\n", h.nsteps, INT32_MAX);
    if (code) *code = 111;
    return -1;
  }
  // The interval and nsteps have passed by now, so a failure here means that nsteps is smaller
  // than one frame.
  if (UnitFramesTotal(h, &frames) != 0) {
    LogPrintf("- Error: Bad work unit. No whole frame in nsteps %u dt %f dt_dump %f\n", h.nsteps,
              double(h.dt), double(h.dt_dump));
    if (code) *code = 111;
    return -1;
  }
  LogPrintf("nsteps: %u dt: %f dt_dump: %f temperature: %f\n", h.nsteps, double(h.dt), double(h.dt_dump),
            double(h.temperature));
  // The precision of %.*s must be an int. The cap of 80 keeps the log short, and a text with an
  // earlier zero byte ends there.
  int xyzShown = int(h.xyz_size < 80 ? h.xyz_size : 80);
  int keyShown = int(h.key_size < 80 ? h.key_size : 80);
  LogPrintf("xyzfile:\n\"%.*s...\"\n", xyzShown, c.xyzText ? c.xyzText : "");
  LogPrintf("keyfile:\n\"%.*s...\"\n\n", keyShown, c.keyText ? c.keyText : "");
  return 0;
}

// A file longer than n bytes is accepted and its rest ignored. After a short read dest may already
// be partly overwritten.
int ReadWholeFile(void* dest, uint64_t n, const char* path) {
  if (!dest || n == 0) return -1;
  v3File f{};
  if (v3FileOpen(&f, path, V3_FILE_READ, 0) != 0) return -1;
  uint64_t got = 0;
  int rc = read_full(&f, dest, n, &got);
  (void)v3FileClose(&f);
  return rc == 0 && got == n ? 0 : -1;
}

uint64_t WriteBlock(const void* data, uint64_t size, uint64_t count, v3File* file) {
  // Tested before the pointers, so an empty section with null data counts as written;
  // WriteWorkResults depends on that.
  if (size == 0 || count == 0) return count;
  if (!data || !file) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The return value counts whole blocks: if the third block fails the result is 2, though part of
  // that block may already be in the file.
  for (uint64_t i = 0; i < count; ++i)
    if (write_full(file, p + i * size, size) != 0) return i;
  return count;
}

int WriteWorkResults(const char* path) {
  CoreState& c = Core();
  const UnitHeader& src = c.header;
  const uint64_t total = uint64_t(src.log_size) + src.bed_size + src.arc_size + src.extra_size;
  // ReadResultsFile applies the same limit, so a file written here is not refused there for its
  // size.
  if (total > RESULTS_DATA_MAX) {
    LogPrintf("- Data size (%u) exceeded bounds. \n", uint32_t(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total));
    return -1;
  }
  char temp[V3_PATH_MAX];
  int n = std::snprintf(temp, sizeof temp, "%s.tmp", path);
  v3File f{};
  // A name cut off by snprintf would point to a different file, so a path too long for temp is
  // refused.
  if (n < 0 || n >= int(sizeof temp) ||
      v3FileOpen(&f, temp, V3_FILE_WRITE | V3_FILE_CREATE | V3_FILE_TRUNCATE, 0) != 0) {
    LogPrintf("- Could not open results file\n");
    return -1;
  }
  LogPrintf("- Writing %u bytes of core data to disk. \n", uint32_t(total + sizeof(UnitHeader)));

  // This order, extra, arc, log, bed, is both signed and written, and ReadResultsFile returns the
  // data in it. The extra section has no data source, so an extra_size other than 0 fails the
  // check below.
  const SignedSection sections[4] = {{nullptr, src.extra_size},
                                     {c.arcData, src.arc_size},
                                     {c.logData, src.log_size},
                                     {c.bedData, src.bed_size}};
  // From here errors set rc instead of returning, and later steps run only while it is 0, so
  // closing and deleting the temporary file happens in one place.
  int rc = 0;
  for (const SignedSection& s : sections)
    if (s.size != 0 && !s.data) rc = -1;  // a section without its data: nothing to sign
  if (rc != 0) LogPrintf("- Could not write to results file.\n");

  UnitHeader h = src;
  h.core_version = CORE_VERSION;
  // The flag in the file describes the results, not how the work unit itself was packed, and it
  // must be set before signing because the digest covers it.
  h.compressed = src.results_compressed == 1 ? 1 : 0;
  HeaderToFile(&h);
  fill_signature_area(&h);
  v3Digest sig{};
  if (rc == 0 && ComputeSignature(&sig, h, sections, 4, true) != 0) rc = -1;
  if (rc == 0) {
    std::memcpy(h.signature, sig.bytes, sizeof h.signature);
    const uint8_t marker[4] = {1, 0, 0, 0};
    // Set after signing without disturbing the digest, since ComputeSignature takes the marker as
    // FF bytes.
    std::memcpy(h.marker, marker, 4);
    if (write_full(&f, &h, sizeof h) != 0) {
      LogPrintf("- Could not write to results file.\n");
      rc = -1;
    }
  }
  if (rc == 0 && src.results_compressed == 1) {
    // One bzip2 stream of the sections' concatenation. bzip2 grows data by
    // at most 1% and 600 bytes, which bounds the output block.
    uint64_t cap = total + total / 50 + 4096;
    uint8_t* all = static_cast<uint8_t*>(v3MemAlloc(total ? total : 1, v3MemKindOrdinary));
    uint8_t* packed = static_cast<uint8_t*>(v3MemAlloc(cap, v3MemKindOrdinary));
    uint64_t at = 0, packedLength = 0;
    if (all && packed) {
      for (const SignedSection& s : sections) {
        if (s.size) std::memcpy(all + at, s.data, s.size);
        at += s.size;
      }
    }
    // The null tests come first, so neither packing nor writing is tried without both blocks.
    if (!all || !packed || CompressBuffer(all, total, packed, cap, &packedLength, kResultsLevel) != 0 ||
        write_full(&f, packed, packedLength) != 0) {
      LogPrintf("- Could not write compressed data to results file.\n");
      rc = -1;
    }
    v3MemFree(all);
    v3MemFree(packed);
  } else if (rc == 0) {
    for (const SignedSection& s : sections) {
      if (WriteBlock(s.data, s.size, 1, &f) != 1) {
        LogPrintf("- Could not write to results file.\n");
        rc = -1;
        break;
      }
    }
  }
  // A failed close counts as a failed write. It comes before the rename, so a file that did not
  // close properly does not get the final name.
  if (v3FileClose(&f) != 0 && rc == 0) {
    LogPrintf("- Could not write to results file.\n");
    rc = -1;
  }
  // Until this point the file at path has not been touched, so any earlier failure leaves previous
  // results as they were.
  if (rc == 0 && std::rename(temp, path) != 0) {
    LogPrintf("- Could not move the results file into place\n");
    rc = -1;
  }
  if (rc != 0) {
    (void)v3FileDelete(temp);
    return -1;
  }
  LogPrintf("  end (WriteWorkResults)\n");
  return 0;
}

// Produces what ReadWorkUnit accepts. The caller must keep payloadSize equal to the header's xyz,
// key and prm sizes together, because the reader splits the payload by those fields.
int BuildWorkUnit(const UnitHeader& hostHeader, const void* payload, uint64_t payloadSize, int level,
                  std::vector<uint8_t>* fileBytes) {
  if (!fileBytes || (!payload && payloadSize)) return -1;
  UnitHeader h = hostHeader;
  HeaderToFile(&h);
  v3Digest sig{};
  SignedSection section{payload, payloadSize};
  // Signed before packing, as the reader compares the digest after unpacking.
  if (ComputeSignature(&sig, h, &section, 1, false) != 0) return -1;
  std::memcpy(h.signature, sig.bytes, sizeof h.signature);
  const uint8_t* hb = reinterpret_cast<const uint8_t*>(&h);
  fileBytes->assign(hb, hb + sizeof h);
  if (hostHeader.compressed == 1) {
    std::vector<uint8_t> packed(payloadSize + payloadSize / 50 + 4096);
    uint64_t n = 0;
    static const uint8_t nothing = 0;
    if (CompressBuffer(payloadSize ? payload : &nothing, payloadSize, packed.data(), packed.size(), &n,
                       level) != 0)
      return -1;
    // packed was sized for the worst case; only its first n bytes are the stream.
    fileBytes->insert(fileBytes->end(), packed.begin(), packed.begin() + n);
  } else {
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    fileBytes->insert(fileBytes->end(), p, p + payloadSize);
  }
  return 0;
}

int ReadResultsFile(const char* path, UnitHeader* hostHeader, std::vector<uint8_t>* sections,
                    bool* signatureOk) {
  if (!path || !hostHeader || !sections || !signatureOk) return -1;
  v3File f{};
  if (v3FileOpen(&f, path, V3_FILE_READ, 0) != 0) {
    LogPrintf("- Could not open results file\n");
    return -1;
  }
  UnitHeader h{};
  uint64_t got = 0;
  if (read_full(&f, &h, sizeof h, &got) != 0 || got != sizeof h) {
    LogPrintf("- Results file shorter than its header\n");
    (void)v3FileClose(&f);
    return -1;
  }
  // Two copies are kept: host supplies the sizes, while h stays in file order for the signature.
  UnitHeader host = h;
  HeaderToHost(&host);
  const uint64_t total = uint64_t(host.extra_size) + host.arc_size + host.log_size + host.bed_size;
  if (total > RESULTS_DATA_MAX) {
    LogPrintf("- Data size (%u) exceeded bounds. \n", uint32_t(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total));
    (void)v3FileClose(&f);
    return -1;
  }
  sections->assign(total, 0);
  int rc = 0;
  if (host.compressed == 1) {
    uint64_t rest = f.length > sizeof h ? f.length - sizeof h : 0;
    uint64_t bound = total + total / 50 + 4096;
    if (rest > bound) rest = bound;
    std::vector<uint8_t> stream(rest ? rest : 1);
    uint64_t out = 0;
    // An empty vector may return a null data pointer, which DecompressBuffer refuses, so an empty
    // result unpacks into this byte.
    static uint8_t none = 0;
    if (read_full(&f, stream.data(), rest, &got) != 0 ||
        DecompressBuffer(stream.data(), got, total ? sections->data() : &none, total, &out) != 0 ||
        out != total) {
      LogPrintf("- Could not decompress the results data\n");
      rc = -1;
    }
  } else if (total && (read_full(&f, sections->data(), total, &got) != 0 || got != total)) {
    LogPrintf("- Results data shorter than its sizes\n");
    rc = -1;
  }
  (void)v3FileClose(&f);
  // *hostHeader and *signatureOk are still untouched on this return, but *sections has already
  // been resized and may be partly filled.
  if (rc != 0) return -1;
  SignedSection s{sections->data(), total};
  v3Digest computed{}, saved{};
  std::memcpy(saved.bytes, h.signature, sizeof saved.bytes);
  // A mismatch is not an error: it goes to *signatureOk and the function still returns 0, so
  // callers must look at both.
  if (ComputeSignature(&computed, h, &s, 1, true) != 0) return -1;
  *signatureOk = v3DigestEqual(&computed, &saved) == 1;
  *hostHeader = host;
  return 0;
}
