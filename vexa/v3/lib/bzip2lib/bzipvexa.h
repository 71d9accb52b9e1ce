// Compression streams. A stream binds a compressor back end (six routines)
// to a stream record, feeds data through it in compress or decompress mode
// and collects everything it produces in a v3Buffer. The back end here is
// bzip2 (libbz2's streaming interface). Every operation on a stream holds the
// stream's own lock, so two threads cannot interleave calls on one stream.
#pragma once

#include <cstdint>

#include "vexa/v3/lib/buffer.h"
#include "vexa/v3/lib/mutex.h"

inline constexpr int V3_MODE_COMPRESS = 179;
inline constexpr int V3_MODE_DECOMPRESS = 199;

inline constexpr int V3_STREAM_READY = 42;
inline constexpr int V3_STREAM_RUNNING = 43;
inline constexpr int V3_STREAM_ENDED = 44;
inline constexpr int V3_STREAM_ERROR = 45;

struct v3CompressStream;

// Back-end routines. The init routines receive the level and the value given
// to v3CompressInit, and store their own state in the stream's backend field.
// Back-end codes: 0 success; -2 or -3 no memory; -4 the back end reported an
// error; -5 a level outside 1-9.
using v3CompressInitFn = int (*)(v3CompressStream* s, int level, uint64_t value);
using v3CompressRunFn = int (*)(v3Buffer* out, v3CompressStream* s, const void* data, uint64_t count);
using v3CompressEndFn = int (*)(v3Buffer* out, v3CompressStream* s);

// Owned by the caller and zero-filled before v3CompressInit.
struct v3CompressStream {
  int state;  // 0 unused, 42 initialised, 43 running, 44 ended, 45 error
  int level;
  int mode;  // 179 compress, 199 decompress
  void* backend;
  v3CompressInitFn compressInit;
  v3CompressRunFn compress;
  v3CompressEndFn compressEnd;
  v3CompressInitFn decompressInit;
  v3CompressRunFn decompress;
  v3CompressEndFn decompressEnd;
  v3Mutex lock;
};

// Creates the output buffer (4,096 bytes, first-in first-out, grow step
// 4,096) unless the caller created it, and runs the mode's init routine with
// the level and the value. 0; -1 null argument or unknown mode; -2 the stream
// already has a back-end state; -3 the output buffer cannot be created; or
// the init routine's code (the stream is then left unused).
int v3CompressInit(v3Buffer* out, v3CompressStream* s, v3CompressInitFn compressInit,
                   v3CompressRunFn compress, v3CompressEndFn compressEnd, v3CompressInitFn decompressInit,
                   v3CompressRunFn decompress, v3CompressEndFn decompressEnd, int mode, int level,
                   uint64_t value);
// Feeds count bytes. 0; -1 null argument; -2 wrong state or no back-end
// state; or the back end's code (the state becomes 45).
int v3Compress(v3Buffer* out, v3CompressStream* s, const void* data, uint64_t count);
// Ends the stream (a compressor writes its end-of-stream marker) and releases
// the back end. 0; -1 null argument; -2 wrong state (state 45); or the end
// routine's code (state 45; a further call releases the back end).
int v3CompressEnd(v3Buffer* out, v3CompressStream* s);

// The bzip2 back end. For compression the level is the block size in units
// of 100 KB (1-9) and the value is unused. For decompression the value is the
// most bytes the stream may produce (0: no limit): a stream that would
// produce more fails with -4 as soon as it passes the limit, so memory stays
// bounded. Decompression also fails at its end (-4) when the stream's
// end-of-stream marker was never reached.
int v3Bzip2CompressInit(v3CompressStream* s, int level, uint64_t value);
int v3Bzip2Compress(v3Buffer* out, v3CompressStream* s, const void* data, uint64_t count);
int v3Bzip2CompressEnd(v3Buffer* out, v3CompressStream* s);
int v3Bzip2DecompressInit(v3CompressStream* s, int level, uint64_t limit);
int v3Bzip2Decompress(v3Buffer* out, v3CompressStream* s, const void* data, uint64_t count);
int v3Bzip2DecompressEnd(v3Buffer* out, v3CompressStream* s);

// v3CompressInit with the six bzip2 routines.
int v3Bzip2Init(v3Buffer* out, v3CompressStream* s, int mode, int level, uint64_t value);
