// Growable byte queues. The storage is used circularly: a put that reaches
// its end continues at its start, and so does a get. The compression streams
// append their output to one of these.
#pragma once

#include <cstdint>

inline constexpr int V3_BUFFER_FIFO = 1;   // bytes are taken from the read end
inline constexpr int V3_BUFFER_STACK = 2;  // bytes are taken back from the write end

// Owned by the caller and zero-filled before creation.
struct v3Buffer {
  uint64_t length;    // bytes held
  uint64_t size;      // bytes of storage
  uint64_t step;      // grow step; 0: the buffer never grows
  uint64_t writePos;  // where the next byte is put
  uint64_t readPos;   // where the next byte is taken (type 1)
  uint8_t* storage;
  int type;  // 0 not created, 1 or 2
};

// 0; -4 null buffer; -2 already created; -3 a type other than 1 or 2;
// -1 no storage; or the code of putting the initial data.
[[nodiscard]] int v3BufferCreate(v3Buffer* buf, uint64_t size, int type, uint64_t step, const void* data,
                                 uint64_t dataLength);
// Bytes held; 0 for a null buffer.
uint64_t v3BufferLength(const v3Buffer* buf);
// 0; -2 when the bytes do not fit and the step is 0 (nothing changes);
// -1 when the storage cannot be grown or an argument is null.
[[nodiscard]] int v3BufferPut(v3Buffer* buf, const void* data, uint64_t count);
[[nodiscard]] int v3BufferPutRaw(v3Buffer* buf, const void* data, uint64_t count);
// Moves min(count, length) bytes to dest and returns that number; 0 for a
// null buffer or destination. A type-2 buffer gives back its newest bytes,
// in the order they were put.
uint64_t v3BufferGet(void* dest, uint64_t count, v3Buffer* buf);
// Frees the storage and zeroes the record; a null buffer is ignored.
void v3BufferFree(v3Buffer* buf);
