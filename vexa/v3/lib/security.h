// Hash interface and SHA-1 digests.
//
// A v3HashContext binds the init, update and final routines of one hash
// algorithm and guards their calling order with a state word. SHA-1 is the
// algorithm the system binds to it; its result is the v3Digest, a fixed
// 32-byte value (the 20-byte SHA-1 result followed by 12 zero bytes) that
// signs work units and results and guards archived frames and restart files.
#pragma once

#include <cstdint>

inline constexpr int V3_HASH_READY = 42;   // initialised
inline constexpr int V3_HASH_FED = 43;     // fed at least once
inline constexpr int V3_HASH_FAILED = 45;  // the init routine failed

// 20-byte SHA-1 result (five big-endian words), then 12 zero bytes.
struct v3Digest {
  uint8_t bytes[32];
};

struct v3HashContext;
using v3HashInitFn = int (*)(v3HashContext* ctx);
using v3HashUpdateFn = int (*)(v3HashContext* ctx, const void* data, uint64_t count);
using v3HashFinalFn = int (*)(v3Digest* out, v3HashContext* ctx);

// Owned by the caller; zero-filled when unused.
struct v3HashContext {
  void* state;  // the algorithm's working state, from its init routine
  v3HashInitFn init;
  v3HashUpdateFn update;
  v3HashFinalFn final;
  int stateWord;  // 0 cleared, 42, 43 or 45
};

// Runs init; on success binds the three routines, sets the state word to 42
// and returns 0. Returns init's code on failure, -4 for a null argument.
[[nodiscard]] int v3HashInit(v3HashContext* ctx, v3HashInitFn init, v3HashUpdateFn update,
                             v3HashFinalFn final);
// Feeds count bytes. -4 for a null context or data; -1 unless the context is
// initialised (42 or 43) with a working state; else the update routine's code.
[[nodiscard]] int v3HashUpdate(v3HashContext* ctx, const void* data, uint64_t count);
// Writes the digest, frees the working state and clears the whole context.
// -4 for a null argument, -1 for a context that is not initialised.
[[nodiscard]] int v3HashFinal(v3Digest* out, v3HashContext* ctx);

// 1 when all 32 bytes are equal, else 0. Takes the same time whatever the
// contents, since it checks keyed signatures.
int v3DigestEqual(const v3Digest* a, const v3Digest* b);

// SHA-1 bound to the interface: v3HashInit(&ctx, v3Sha1Init, v3Sha1Update, v3Sha1Final).
[[nodiscard]] int v3Sha1Init(v3HashContext* ctx);                                      // 0, or -3 (state 45)
[[nodiscard]] int v3Sha1Update(v3HashContext* ctx, const void* data, uint64_t count);  // 0
[[nodiscard]] int v3Sha1Final(v3Digest* out, v3HashContext* ctx);                      // 0
// Compresses the 64-byte block buffer of a SHA-1 working state into its chaining words.
void v3Sha1Transform(void* state);
// Compress whole 64-byte blocks into the five chaining words h: the plain
// routine (any processor) and the one with the processor's SHA instructions
// (the plain one where the processor lacks them). Both give the same words;
// the hash routines take the second where v3Sha1ExtInUse is 1.
void v3Sha1BlocksPlain(uint32_t h[5], const uint8_t* data, uint64_t blocks);
void v3Sha1BlocksExt(uint32_t h[5], const uint8_t* data, uint64_t blocks);
// 1 when this processor has the SHA instructions, else 0; v3Sha1ExtInUse:
// whether the hash routines take them (not under QRV_SIMD=baseline).
int v3Sha1ExtAvailable();
int v3Sha1ExtInUse();

// Convenience: the v3Digest of one memory block through the interface above.
[[nodiscard]] int v3Sha1Digest(v3Digest* out, const void* data, uint64_t count);

// Overwrites memory with zeros in a way the compiler cannot drop.
void v3SecureZero(void* p, uint64_t n);
