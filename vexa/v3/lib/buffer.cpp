/*
 * Keeps bytes in a ring and enlarges it in whole steps when a put does not fit. Both put functions
 * end in the same code, which grows the storage first if it must and then copies the new bytes in
 * at most two parts around the end. A get advances the read offset for one buffer type and moves
 * the write offset back for the other; growth treats both alike by working from the offset of the
 * oldest byte. There is no locking here, so calls on one buffer must not overlap.
 */
#include "vexa/v3/lib/buffer.h"

#include <cstring>

#include "vexa/v3/lib/memory.h"

namespace {

// Offset of the oldest byte held.
uint64_t start_of(const v3Buffer* b) {
  if (b->type == V3_BUFFER_FIFO) return b->readPos;
  return b->size == 0 ? 0 : (b->writePos + b->size - b->length) % b->size;
}

// Copies n bytes out of the ring, starting at offset from.
void ring_read(const v3Buffer* b, uint64_t from, uint8_t* dest, uint64_t n) {
  // Needs from below size and n no larger than size. With size 8, from 6 and n 5, two bytes come
  // from offset 6 and three from offset 0.
  uint64_t first = b->size - from;
  if (first > n) first = n;
  std::memcpy(dest, b->storage + from, first);
  std::memcpy(dest + first, b->storage, n - first);
}

}  // namespace

int v3BufferCreate(v3Buffer* buf, uint64_t size, int type, uint64_t step, const void* data,
                   uint64_t dataLength) {
  if (!buf) return -4;
  if (buf->type != 0) return -2;
  if (type != V3_BUFFER_FIFO && type != V3_BUFFER_STACK) return -3;
  void* mem = v3MemAllocDebug(size, v3MemKindOrdinary, "buffer", __LINE__);
  if (!mem) return -1;
  std::memset(buf, 0, sizeof *buf);
  buf->storage = static_cast<uint8_t*>(mem);
  buf->size = size;
  buf->step = step;
  buf->type = type;
  // When this put fails the storage stays attached, so the buffer has to go through v3BufferFree
  // before it can be created again.
  if (data && dataLength > 0) return v3BufferPut(buf, data, dataLength);
  return 0;
}

uint64_t v3BufferLength(const v3Buffer* buf) { return buf ? buf->length : 0; }

int v3BufferPut(v3Buffer* buf, const void* data, uint64_t count) { return v3BufferPutRaw(buf, data, count); }

int v3BufferPutRaw(v3Buffer* buf, const void* data, uint64_t count) {
  if (!buf || !buf->storage) return -1;
  if (count == 0) return 0;
  if (!data) return -1;
  if (count > UINT64_MAX - buf->length) return -1;
  if (buf->length + count > buf->size) {
    if (buf->step == 0) return -2;
    uint64_t shortfall = buf->length + count - buf->size;
    // Rounds up to whole steps: a shortfall of 3 with step 4 gives one step, a shortfall of 5
    // gives two.
    uint64_t steps = shortfall / buf->step + (shortfall % buf->step != 0);
    uint64_t grow = steps * buf->step;
    if (grow / buf->step != steps || buf->size + grow < buf->size) return -1;
    uint64_t oldSize = buf->size;
    uint64_t newSize = oldSize + grow;
    uint64_t start = start_of(buf);
    void* mem = v3MemReallocDebug(buf->storage, newSize, v3MemKindOrdinary, "buffer", __LINE__);
    if (!mem) return -1;
    buf->storage = static_cast<uint8_t*>(mem);
    // Held bytes that wrapped around the old end: move the part from the
    // start offset to the old end up to the new end, so the byte order stays.
    if (buf->length > 0 && start + buf->length > oldSize) {
      // With old size 8, start 5, length 6 and new size 12, the tail is 3 bytes: offsets 5 to 7
      // move to 9 to 11, and start becomes 9.
      uint64_t tail = oldSize - start;
      std::memmove(buf->storage + newSize - tail, buf->storage + start, tail);
      start = newSize - tail;
    }
    buf->size = newSize;
    if (buf->type == V3_BUFFER_FIFO) buf->readPos = start;
    // Recomputed even when nothing moved: a full ring had writePos equal to its start, and the
    // next put would overwrite the oldest byte.
    buf->writePos = (start + buf->length) % newSize;
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  uint64_t first = buf->size - buf->writePos;
  if (first > count) first = count;
  std::memcpy(buf->storage + buf->writePos, src, first);
  std::memcpy(buf->storage, src + first, count - first);
  buf->writePos = (buf->writePos + count) % buf->size;
  buf->length += count;
  return 0;
}

uint64_t v3BufferGet(void* dest, uint64_t count, v3Buffer* buf) {
  if (!buf || !dest || !buf->storage) return 0;
  uint64_t n = count < buf->length ? count : buf->length;
  if (n == 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(dest);
  if (buf->type == V3_BUFFER_FIFO) {
    ring_read(buf, buf->readPos, out, n);
    buf->readPos = (buf->readPos + n) % buf->size;
  } else {
    // Adding size before subtracting keeps the unsigned value from going below zero: a full ring
    // of 8 with writePos 0 and n 3 gives 5.
    uint64_t from = (buf->writePos + buf->size - n) % buf->size;
    ring_read(buf, from, out, n);
    buf->writePos = from;
  }
  buf->length -= n;
  return n;
}

void v3BufferFree(v3Buffer* buf) {
  if (!buf) return;
  if (buf->storage) v3MemFreeDebug(buf->storage);
  std::memset(buf, 0, sizeof *buf);
}
