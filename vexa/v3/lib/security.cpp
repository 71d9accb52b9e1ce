#include "vexa/v3/lib/security.h"

#include <cstring>

#include "vexa/v3/lib/memory.h"

namespace {

struct Sha1State {
  uint8_t block[64];
  uint32_t h[5];
  uint64_t count;  // bytes fed so far
};

inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

void v3SecureZero(void* p, uint64_t n) {
  if (!p) return;
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  for (uint64_t i = 0; i < n; ++i) v[i] = 0;
}

int v3HashInit(v3HashContext* ctx, v3HashInitFn init, v3HashUpdateFn update, v3HashFinalFn final) {
  if (!ctx || !init || !update || !final) return -4;
  int rc = init(ctx);
  if (rc != 0) return rc;
  ctx->init = init;
  ctx->update = update;
  ctx->final = final;
  ctx->stateWord = V3_HASH_READY;
  return 0;
}

int v3HashUpdate(v3HashContext* ctx, const void* data, uint64_t count) {
  if (!ctx || !data) return -4;
  if ((ctx->stateWord != V3_HASH_READY && ctx->stateWord != V3_HASH_FED) || !ctx->state || !ctx->update)
    return -1;
  ctx->stateWord = V3_HASH_FED;
  return ctx->update(ctx, data, count);
}

int v3HashFinal(v3Digest* out, v3HashContext* ctx) {
  if (!out || !ctx) return -4;
  if ((ctx->stateWord != V3_HASH_READY && ctx->stateWord != V3_HASH_FED) || !ctx->state || !ctx->final)
    return -1;
  int rc = ctx->final(out, ctx);
  v3MemFreeDebug(ctx->state);
  std::memset(ctx, 0, sizeof *ctx);
  return rc;
}

int v3DigestEqual(const v3Digest* a, const v3Digest* b) {
  if (!a || !b) return 0;
  // Compared as eight 32-bit words, without an early exit.
  uint32_t diff = 0;
  for (int i = 0; i < 8; ++i) {
    uint32_t wa, wb;
    std::memcpy(&wa, a->bytes + 4 * i, 4);
    std::memcpy(&wb, b->bytes + 4 * i, 4);
    diff |= wa ^ wb;
  }
  return diff == 0 ? 1 : 0;
}

int v3Sha1Init(v3HashContext* ctx) {
  if (!ctx) return -4;
  // Secure memory is asked for first; where there is none, ordinary memory serves.
  void* mem = v3MemAllocDebug(sizeof(Sha1State), v3MemKindSecure, "security", __LINE__);
  if (!mem) mem = v3MemAllocDebug(sizeof(Sha1State), v3MemKindOrdinary, "security", __LINE__);
  if (!mem) {
    ctx->stateWord = V3_HASH_FAILED;
    return -3;
  }
  Sha1State* s = static_cast<Sha1State*>(mem);
  s->h[0] = 0x67452301u;
  s->h[1] = 0xEFCDAB89u;
  s->h[2] = 0x98BADCFEu;
  s->h[3] = 0x10325476u;
  s->h[4] = 0xC3D2E1F0u;
  s->count = 0;
  ctx->state = s;
  return 0;
}

void v3Sha1Transform(void* state) {
  Sha1State* s = static_cast<Sha1State*>(state);
  // The message schedule in a ring of 16 words, each word made just before
  // its round (a schedule computed ahead in one loop gets vectorised over
  // words that depend on words just stored, which stalls every load).
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(s->block + 4 * i);
  auto word = [&w](int i) {
    if (i < 16) return w[i];
    const uint32_t x = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    w[i & 15] = x;
    return x;
  };
  uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4];
  // Four groups of 20 rounds, each with its own function and constant. A
  // round adds into e and turns b, and the next round takes the five words
  // one place on (e, a, b, c, d), so five rounds bring every word back to
  // its own name and no word is moved between rounds.
  auto f1 = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  auto f2 = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
  auto f3 = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto five = [&](auto f, uint32_t k, int i) __attribute__((always_inline)) {
    e += rol(a, 5) + f(b, c, d) + k + word(i);
    b = rol(b, 30);
    d += rol(e, 5) + f(a, b, c) + k + word(i + 1);
    a = rol(a, 30);
    c += rol(d, 5) + f(e, a, b) + k + word(i + 2);
    e = rol(e, 30);
    b += rol(c, 5) + f(d, e, a) + k + word(i + 3);
    d = rol(d, 30);
    a += rol(b, 5) + f(c, d, e) + k + word(i + 4);
    c = rol(c, 30);
  };
#pragma GCC unroll 4
  for (int i = 0; i < 20; i += 5) five(f1, 0x5A827999u, i);
#pragma GCC unroll 4
  for (int i = 20; i < 40; i += 5) five(f2, 0x6ED9EBA1u, i);
#pragma GCC unroll 4
  for (int i = 40; i < 60; i += 5) five(f3, 0x8F1BBCDCu, i);
#pragma GCC unroll 4
  for (int i = 60; i < 80; i += 5) five(f2, 0xCA62C1D6u, i);
  s->h[0] += a;
  s->h[1] += b;
  s->h[2] += c;
  s->h[3] += d;
  s->h[4] += e;
}

int v3Sha1Update(v3HashContext* ctx, const void* data, uint64_t count) {
  Sha1State* s = static_cast<Sha1State*>(ctx->state);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  unsigned used = unsigned(s->count % 64);
  s->count += count;
  while (count > 0) {
    unsigned take = 64 - used;
    if (count < take) take = unsigned(count);
    std::memcpy(s->block + used, p, take);
    used += take;
    p += take;
    count -= take;
    if (used == 64) {
      v3Sha1Transform(s);
      used = 0;
    }
  }
  return 0;
}

int v3Sha1Final(v3Digest* out, v3HashContext* ctx) {
  Sha1State* s = static_cast<Sha1State*>(ctx->state);
  uint64_t bits = s->count * 8;
  unsigned used = unsigned(s->count % 64);
  s->block[used++] = 0x80;
  if (used > 56) {
    std::memset(s->block + used, 0, 64 - used);
    v3Sha1Transform(s);
    used = 0;
  }
  std::memset(s->block + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i) s->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
  v3Sha1Transform(s);
  std::memset(out->bytes, 0, sizeof out->bytes);
  for (int i = 0; i < 5; ++i) store_be32(out->bytes + 4 * i, s->h[i]);
  v3SecureZero(s, sizeof *s);
  return 0;
}

int v3Sha1Digest(v3Digest* out, const void* data, uint64_t count) {
  if (!out) return -4;
  v3HashContext ctx{};
  int rc = v3HashInit(&ctx, v3Sha1Init, v3Sha1Update, v3Sha1Final);
  if (rc != 0) return rc;
  if (count > 0 && (rc = v3HashUpdate(&ctx, data, count)) != 0) {
    v3Digest scratch;
    (void)v3HashFinal(&scratch, &ctx);
    return rc;
  }
  return v3HashFinal(out, &ctx);
}
