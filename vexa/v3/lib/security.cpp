#include "vexa/v3/lib/security.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "vexa/v3/lib/memory.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define V3_SHA1_EXTENSIONS 1
#endif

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

namespace {

void sha1_block_plain(uint32_t h[5], const uint8_t* block) {
  // The message schedule in a ring of 16 words, each word made just before
  // its round (a schedule computed ahead in one loop gets vectorised over
  // words that depend on words just stored, which stalls every load).
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  auto word = [&w](int i) {
    if (i < 16) return w[i];
    const uint32_t x = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    w[i & 15] = x;
    return x;
  };
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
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
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

#if defined(V3_SHA1_EXTENSIONS)

#define V3_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds of the processor's SHA-1 instructions. The message words of
// rounds 4g..4g+3 are in m[g % 4]; a register becomes the words of group t
// (t >= 4) by sha1msg1 at group t - 3, an exclusive or at t - 2 and sha1msg2
// at t - 1. e[g % 2] takes the a of four rounds before (sha1nexte rotates it
// into e and adds the words); e[(g + 1) % 2] keeps this group's start for
// the next.
template <int G>
V3_SHA_TARGET __attribute__((always_inline)) inline void sha1_group(__m128i& abcd, __m128i (&e)[2],
                                                                    __m128i (&m)[4], const uint8_t* block,
                                                                    __m128i order) {
  constexpr int cur = G % 4;
  if constexpr (G < 4)
    m[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), order);
  if constexpr (G == 0)
    e[0] = _mm_add_epi32(e[0], m[0]);
  else
    e[G % 2] = _mm_sha1nexte_epu32(e[G % 2], m[cur]);
  e[(G + 1) % 2] = abcd;
  if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[cur]);
  abcd = _mm_sha1rnds4_epu32(abcd, e[G % 2], G / 5);
  if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[cur]);
  if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[cur]);
}

template <int... G>
V3_SHA_TARGET __attribute__((always_inline)) inline void sha1_groups(__m128i& abcd, __m128i (&e)[2],
                                                                     __m128i (&m)[4], const uint8_t* block,
                                                                     __m128i order,
                                                                     std::integer_sequence<int, G...>) {
  (sha1_group<G>(abcd, e, m, block, order), ...);
}

V3_SHA_TARGET void sha1_blocks_ext(uint32_t h[5], const uint8_t* data, uint64_t blocks) {
  // a, b, c, d from the top lane down; e in the top lane of its own register.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0);
  // Big-endian words, the first one in the top lane.
  const __m128i order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  for (uint64_t k = 0; k < blocks; ++k, data += 64) {
    const __m128i abcdStart = abcd, eStart = e0;
    __m128i e[2] = {e0, e0};
    __m128i m[4];
    sha1_groups(abcd, e, m, data, order, std::make_integer_sequence<int, 20>{});
    e0 = _mm_sha1nexte_epu32(e[0], eStart);
    abcd = _mm_add_epi32(abcd, abcdStart);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#endif

// Whether the processor has the SHA instructions, with SSSE3 and SSE4.1.
bool processor_has_extensions() {
#if defined(V3_SHA1_EXTENSIONS)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
#else
  return false;
#endif
}

bool has_extensions() {
  static const bool has = processor_has_extensions();
  return has;
}

// The digests take the SHA instructions where the processor has them,
// unless QRV_SIMD=baseline asks to run as a processor of the baseline set
// would, which has none of them.
bool use_extensions() {
  static const bool use = [] {
    const char* cap = std::getenv("QRV_SIMD");
    return has_extensions() && !(cap && std::strcmp(cap, "baseline") == 0);
  }();
  return use;
}

void sha1_blocks(uint32_t h[5], const uint8_t* data, uint64_t blocks) {
#if defined(V3_SHA1_EXTENSIONS)
  if (use_extensions()) {
    sha1_blocks_ext(h, data, blocks);
    return;
  }
#endif
  v3Sha1BlocksPlain(h, data, blocks);
}

}  // namespace

void v3Sha1BlocksPlain(uint32_t h[5], const uint8_t* data, uint64_t blocks) {
  for (uint64_t k = 0; k < blocks; ++k) sha1_block_plain(h, data + 64 * k);
}

void v3Sha1BlocksExt(uint32_t h[5], const uint8_t* data, uint64_t blocks) {
#if defined(V3_SHA1_EXTENSIONS)
  if (has_extensions()) {
    sha1_blocks_ext(h, data, blocks);
    return;
  }
#endif
  v3Sha1BlocksPlain(h, data, blocks);
}

int v3Sha1ExtAvailable() { return has_extensions() ? 1 : 0; }

int v3Sha1ExtInUse() { return use_extensions() ? 1 : 0; }

void v3Sha1Transform(void* state) {
  Sha1State* s = static_cast<Sha1State*>(state);
  sha1_blocks(s->h, s->block, 1);
}

int v3Sha1Update(v3HashContext* ctx, const void* data, uint64_t count) {
  Sha1State* s = static_cast<Sha1State*>(ctx->state);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  unsigned used = unsigned(s->count % 64);
  s->count += count;
  if (used > 0) {  // complete the block held from the last call
    unsigned take = 64 - used;
    if (count < take) take = unsigned(count);
    std::memcpy(s->block + used, p, take);
    used += take;
    p += take;
    count -= take;
    if (used < 64) return 0;
    sha1_blocks(s->h, s->block, 1);
  }
  // Whole blocks straight from the caller's memory; the rest is held.
  const uint64_t whole = count / 64;
  if (whole > 0) sha1_blocks(s->h, p, whole);
  p += whole * 64;
  count -= whole * 64;
  if (count > 0) std::memcpy(s->block, p, size_t(count));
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
