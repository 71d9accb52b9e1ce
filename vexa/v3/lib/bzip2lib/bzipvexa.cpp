/*
 * Runs data through libbz2 in either direction and appends the result to a growable buffer. A
 * generic layer checks the stream's state under its lock and calls one of two sets of init, run
 * and end functions; the bzip2 functions are one such set and keep their own state behind the
 * stream's backend pointer. The order is init, any number of runs, then end, which is what writes
 * the last compressed bytes or confirms that a decompressed stream was complete. A failed run or
 * end leaves the stream in an error state that only another end call clears.
 */
#include "vexa/v3/lib/bzip2lib/bzipvexa.h"

#include <bzlib.h>

#include <cstring>

#include "vexa/v3/lib/memory.h"

namespace {

constexpr uint64_t kChunk = 64 * 1024;      // output chunk per back-end call
// libbz2 counts input in an unsigned int, so a 64-bit count has to be split: 2.5 GiB goes in as
// pieces of 1, 1 and 0.5 GiB.
constexpr uint64_t kMaxPiece = 1ull << 30;  // input piece per bzip2 call

struct Bzip2State {
  bz_stream bz;
  uint64_t limit;     // decompression: most bytes to produce, 0 = no limit
  uint64_t produced;  // decompression: bytes produced so far
  int ended;          // decompression: the end-of-stream marker was reached
  int released;       // the libbz2 stream has been ended
};

Bzip2State* state_of(v3CompressStream* s) { return static_cast<Bzip2State*>(s->backend); }

// The init functions set only bz and limit, so the other fields have to start at zero from this
// allocation.
Bzip2State* new_state() {
  return static_cast<Bzip2State*>(
      v3MemAllocDebug(sizeof(Bzip2State), v3MemKindOrdinary, "bzipvexa", __LINE__));
}

char* new_chunk() {
  return static_cast<char*>(v3MemAllocDebug(kChunk, v3MemKindOrdinary, "bzipvexa", __LINE__));
}

// Appends what the last call produced into the chunk.
int append(v3Buffer* out, const char* chunk, const bz_stream& bz) {
  // The unused room tells how much was written: avail_out 65000 of 65536 means 536 bytes. A call
  // that yields nothing is normal and skips the put.
  uint64_t have = kChunk - bz.avail_out;
  if (have == 0) return 0;
  return v3BufferPut(out, chunk, have) == 0 ? 0 : -3;
}

}  // namespace

int v3CompressInit(v3Buffer* out, v3CompressStream* s, v3CompressInitFn compressInit,
                   v3CompressRunFn compress, v3CompressEndFn compressEnd, v3CompressInitFn decompressInit,
                   v3CompressRunFn decompress, v3CompressEndFn decompressEnd, int mode, int level,
                   uint64_t value) {
  if (!out || !s || !compressInit || !compress || !compressEnd || !decompressInit || !decompress ||
      !decompressEnd)
    return -1;
  if (mode != V3_MODE_COMPRESS && mode != V3_MODE_DECOMPRESS) return -1;
  (void)v3MutexLock(&s->lock, V3_MUTEX_WAIT);
  // A non-null backend marks a stream in use, so it must be null before the first init; the end
  // function sets it back to null.
  if (s->backend) {
    (void)v3MutexUnlock(&s->lock);
    return -2;
  }
  if (out->type == 0 && v3BufferCreate(out, 4096, V3_BUFFER_FIFO, 4096, nullptr, 0) != 0) {
    (void)v3MutexUnlock(&s->lock);
    return -3;
  }
  // The back end's init runs before the stream's fields are filled in, so it can rely only on its
  // arguments. It must set s->backend on success and leave it null on failure, or a later init
  // would be refused with -2.
  int rc = mode == V3_MODE_COMPRESS ? compressInit(s, level, value) : decompressInit(s, level, value);
  if (rc != 0) {
    // This also discards a buffer the caller had created before the call, along with the bytes in
    // it.
    v3BufferFree(out);
    (void)v3MutexUnlock(&s->lock);
    v3MutexFree(&s->lock);
    return rc;
  }
  s->state = V3_STREAM_READY;
  s->level = level;
  s->mode = mode;
  s->compressInit = compressInit;
  s->compress = compress;
  s->compressEnd = compressEnd;
  s->decompressInit = decompressInit;
  s->decompress = decompress;
  s->decompressEnd = decompressEnd;
  (void)v3MutexUnlock(&s->lock);
  return 0;
}

int v3Compress(v3Buffer* out, v3CompressStream* s, const void* data, uint64_t count) {
  if (!out || !s || !data) return -1;
  // A stream whose lock does not exist was never initialised or has ended.
  if (!s->lock.sem) return -2;
  (void)v3MutexLock(&s->lock, V3_MUTEX_WAIT);
  if ((s->state != V3_STREAM_READY && s->state != V3_STREAM_RUNNING) || !s->backend) {
    (void)v3MutexUnlock(&s->lock);
    return -2;
  }
  int rc =
      s->mode == V3_MODE_COMPRESS ? s->compress(out, s, data, count) : s->decompress(out, s, data, count);
  // One failed run is final: later runs return -2, because the back end may have stopped in the
  // middle of its data.
  s->state = rc == 0 ? V3_STREAM_RUNNING : V3_STREAM_ERROR;
  (void)v3MutexUnlock(&s->lock);
  return rc;
}

int v3CompressEnd(v3Buffer* out, v3CompressStream* s) {
  if (!out || !s) return -1;
  if (!s->lock.sem) {
    s->state = V3_STREAM_ERROR;
    return -2;
  }
  (void)v3MutexLock(&s->lock, V3_MUTEX_WAIT);
  v3CompressEndFn end = s->mode == V3_MODE_COMPRESS ? s->compressEnd : s->decompressEnd;
  // Reached after a failed run, or on a second call after a failed end. The end routine's result
  // is dropped and the call goes on to free everything and return 0.
  if (s->state == V3_STREAM_ERROR && s->backend) {
    // After an error the end routine only releases the back end.
    if (end) end(out, s);
  } else if ((s->state == V3_STREAM_READY || s->state == V3_STREAM_RUNNING) && s->backend) {
    int rc = end(out, s);
    if (rc != 0) {
      // The back end and the lock are kept here, so the caller must call this function once more
      // to free them. With the bzip2 functions, that second call finds released set and does no
      // further work on the stream.
      s->state = V3_STREAM_ERROR;
      (void)v3MutexUnlock(&s->lock);
      return rc;
    }
  } else {
    s->state = V3_STREAM_ERROR;
    (void)v3MutexUnlock(&s->lock);
    return -2;
  }
  s->state = V3_STREAM_ENDED;
  v3MemFreeDebug(s->backend);
  s->backend = nullptr;
  (void)v3MutexUnlock(&s->lock);
  v3MutexFree(&s->lock);
  return 0;
}

int v3Bzip2CompressInit(v3CompressStream* s, int level, uint64_t) {
  // bzip2 takes the level as its block size in units of 100,000 bytes, and accepts 1 to 9.
  if (level < 1 || level > 9) return -5;
  Bzip2State* st = new_state();
  if (!st) return -2;
  int rc = BZ2_bzCompressInit(&st->bz, level, 0, 0);
  if (rc != BZ_OK) {
    v3MemFreeDebug(st);
    return rc == BZ_MEM_ERROR ? -3 : -4;
  }
  s->backend = st;
  return 0;
}

int v3Bzip2Compress(v3Buffer* out, v3CompressStream* s, const void* data, uint64_t count) {
  Bzip2State* st = state_of(s);
  char* chunk = new_chunk();
  if (!chunk) return -3;
  const char* p = static_cast<const char*>(data);
  int rc = 0;
  while (count > 0 && rc == 0) {
    uint64_t piece = count < kMaxPiece ? count : kMaxPiece;
    st->bz.next_in = const_cast<char*>(p);
    st->bz.avail_in = unsigned(piece);
    // BZ_RUN without input is an error in libbz2, so the loop tests avail_in before each call.
    // Output still held inside libbz2 comes out in a later run or in the end function.
    while (st->bz.avail_in > 0) {
      st->bz.next_out = chunk;
      st->bz.avail_out = unsigned(kChunk);
      if (BZ2_bzCompress(&st->bz, BZ_RUN) != BZ_RUN_OK) {
        rc = -4;
        break;
      }
      if ((rc = append(out, chunk, st->bz)) != 0) break;
    }
    p += piece;
    count -= piece;
  }
  v3MemFreeDebug(chunk);
  return rc;
}

int v3Bzip2CompressEnd(v3Buffer* out, v3CompressStream* s) {
  Bzip2State* st = state_of(s);
  if (st->released) return 0;
  char* chunk = new_chunk();
  int rc = chunk ? 0 : -3;
  // BZ_FINISH_OK means more output is waiting, so the call repeats with an empty chunk until
  // BZ_STREAM_END. A stream that got no input still produces a valid empty bzip2 stream.
  while (rc == 0) {
    st->bz.next_in = nullptr;
    st->bz.avail_in = 0;
    st->bz.next_out = chunk;
    st->bz.avail_out = unsigned(kChunk);
    int r = BZ2_bzCompress(&st->bz, BZ_FINISH);
    if (r != BZ_FINISH_OK && r != BZ_STREAM_END) {
      rc = -4;
      break;
    }
    rc = append(out, chunk, st->bz);
    if (r == BZ_STREAM_END) break;
  }
  v3MemFreeDebug(chunk);
  // Set whether or not finishing worked, so that libbz2's own end function is called once per
  // stream. An earlier error code takes precedence over one from that call.
  st->released = 1;
  if (BZ2_bzCompressEnd(&st->bz) != BZ_OK && rc == 0) rc = -4;
  return rc;
}

// The level is ignored, since the block size is read from the compressed data.
int v3Bzip2DecompressInit(v3CompressStream* s, int, uint64_t limit) {
  Bzip2State* st = new_state();
  if (!st) return -2;
  int rc = BZ2_bzDecompressInit(&st->bz, 0, 0);
  if (rc != BZ_OK) {
    v3MemFreeDebug(st);
    return rc == BZ_MEM_ERROR ? -3 : -4;
  }
  st->limit = limit;
  s->backend = st;
  return 0;
}

int v3Bzip2Decompress(v3Buffer* out, v3CompressStream* s, const void* data, uint64_t count) {
  Bzip2State* st = state_of(s);
  if (st->ended || count == 0) return 0;  // bytes after the end marker are not part of the stream
  char* chunk = new_chunk();
  if (!chunk) return -3;
  const char* p = static_cast<const char*>(data);
  int rc = 0;
  while (count > 0 && rc == 0 && !st->ended) {
    uint64_t piece = count < kMaxPiece ? count : kMaxPiece;
    st->bz.next_in = const_cast<char*>(p);
    st->bz.avail_in = unsigned(piece);
    // Keep calling while input remains or the chunk came back full: libbz2
    // may hold output it could not deliver after it has taken all the input.
    for (;;) {
      st->bz.next_out = chunk;
      st->bz.avail_out = unsigned(kChunk);
      int r = BZ2_bzDecompress(&st->bz);
      if (r != BZ_OK && r != BZ_STREAM_END) {
        rc = -4;
        break;
      }
      uint64_t have = kChunk - st->bz.avail_out;
      // Subtracting keeps the test from overflowing, as produced never exceeds limit. With limit
      // 100000, a first chunk of 65536 leaves 34464, so a second full chunk fails with -4 while
      // the first is already in out. Reaching the limit exactly is allowed.
      if (st->limit != 0 && have > st->limit - st->produced) {
        rc = -4;  // more than the caller can take: stop before storing it
        break;
      }
      st->produced += have;
      if ((rc = append(out, chunk, st->bz)) != 0) break;
      if (r == BZ_STREAM_END) {
        st->ended = 1;
        break;
      }
      // If the output ends exactly at the chunk's end, one more call is made and may yield 0
      // bytes, which append accepts.
      if (st->bz.avail_in == 0 && st->bz.avail_out != 0) break;
    }
    p += piece;
    count -= piece;
  }
  v3MemFreeDebug(chunk);
  return rc;
}

// An incomplete stream gives -4 here even if each run returned 0, so output must not be taken as
// whole until this has succeeded.
int v3Bzip2DecompressEnd(v3Buffer*, v3CompressStream* s) {
  Bzip2State* st = state_of(s);
  if (st->released) return 0;
  st->released = 1;
  int rc = BZ2_bzDecompressEnd(&st->bz) == BZ_OK ? 0 : -4;
  // A stream cut before its end marker has not been checked against its CRC.
  if (rc == 0 && !st->ended) rc = -4;
  return rc;
}

// The last argument is the output limit when decompressing and is ignored when compressing; level
// works the other way round.
int v3Bzip2Init(v3Buffer* out, v3CompressStream* s, int mode, int level, uint64_t value) {
  return v3CompressInit(out, s, v3Bzip2CompressInit, v3Bzip2Compress, v3Bzip2CompressEnd,
                        v3Bzip2DecompressInit, v3Bzip2Decompress, v3Bzip2DecompressEnd, mode, level, value);
}
