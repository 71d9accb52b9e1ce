#include "core/keys.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/corelog.h"
#include "vexa/v3/lib/security.h"
#include "vexa/v3/lib/vexafile.h"

namespace {

// The built-in key material is one deterministic byte stream: a 32-bit
// xorshift generator (x ^= x << 13; x ^= x >> 17; x ^= x << 5) started from
// the seed 0x51525643 ("QRVC"), each step giving its low byte. Bytes 0-16383
// are the 16 KB block whose digest the signing key is derived from, bytes
// 16384-16399 the 16-byte constant C, 16400-16407 the lead and 16408-16415
// the trail constant of the keyed file digest.
constexpr size_t kBlockSize = 16384;
constexpr size_t kStreamSize = kBlockSize + 16 + 8 + 8;

constexpr std::array<uint8_t, kStreamSize> make_stream() {
  std::array<uint8_t, kStreamSize> out{};
  uint32_t x = 0x51525643u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return out;
}

constexpr std::array<uint8_t, kStreamSize> kStream = make_stream();

const uint8_t* block() { return kStream.data(); }
const uint8_t* constant_c() { return kStream.data() + kBlockSize; }
const uint8_t* builtin_lead() { return kStream.data() + kBlockSize + 16; }
const uint8_t* builtin_trail() { return kStream.data() + kBlockSize + 24; }

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Derives the built-in signing key: key byte i is C[i] XOR D[16 - i], D the
// v3Digest of the 16 KB block (digest bytes 16 down to 1).
int derive_builtin_key(uint8_t key[16]) {
  v3Digest d{};
  if (v3Sha1Digest(&d, block(), kBlockSize) != 0) return -1;
  for (int i = 0; i < 16; ++i) key[i] = constant_c()[i] ^ d.bytes[16 - i];
  v3SecureZero(&d, sizeof d);
  return 0;
}

void log_bad_setting() {
  LogPrintf("- Error: The key file named by %.99s cannot be read or is malformed\n", KEY_FILE_SETTING);
}

}  // namespace

int ParseCoreKeys(const char* text, uint64_t length, CoreKeys* keys) {
  if (!text || !keys) return -1;
  uint8_t bytes[32] = {};
  uint64_t digits = 0;
  int rc = 0;
  for (uint64_t i = 0; i < length && rc == 0; ++i) {
    char ch = text[i];
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    int v = hex_value(ch);
    if (v < 0 || digits >= 64) {
      rc = -1;
      break;
    }
    bytes[digits / 2] = uint8_t(bytes[digits / 2] | (digits % 2 == 0 ? v << 4 : v));
    ++digits;
  }
  if (rc == 0 && digits != 64) rc = -1;
  if (rc == 0) {
    std::memcpy(keys->sign, bytes, 16);
    std::memcpy(keys->lead, bytes + 16, 8);
    std::memcpy(keys->trail, bytes + 24, 8);
  }
  v3SecureZero(bytes, sizeof bytes);
  return rc;
}

int BuiltinCoreKeys(CoreKeys* keys) {
  if (!keys) return -1;
  if (derive_builtin_key(keys->sign) != 0) return -1;
  std::memcpy(keys->lead, builtin_lead(), 8);
  std::memcpy(keys->trail, builtin_trail(), 8);
  return 0;
}

int LoadCoreKeys(CoreKeys* keys, bool signingKey) {
  if (!keys) return -1;
  const char* path = std::getenv(KEY_FILE_SETTING);
  if (!path && !signingKey) {
    std::memset(keys->sign, 0, sizeof keys->sign);
    std::memcpy(keys->lead, builtin_lead(), 8);
    std::memcpy(keys->trail, builtin_trail(), 8);
    return 0;
  }
  if (!path) {
    if (BuiltinCoreKeys(keys) != 0) {
      LogPrintf("- Error: Hashinit failed\n");
      return -1;
    }
    return 0;
  }
  // A key file is a few lines at most; anything large is not one.
  constexpr uint64_t kMaxText = 4096;
  char text[kMaxText];
  uint64_t have = 0;
  v3File f{};
  int rc = v3FileOpen(&f, path, V3_FILE_READ, 0);
  if (rc == 0) {
    for (;;) {
      uint64_t got = 0;
      if (v3FileRead(text + have, &got, &f, kMaxText - have) != 0) {
        rc = -1;
        break;
      }
      if (got == 0) break;
      have += got;
      if (have == kMaxText) {
        rc = -1;
        break;
      }
    }
    (void)v3FileClose(&f);
  }
  if (rc == 0) rc = ParseCoreKeys(text, have, keys);
  v3SecureZero(text, sizeof text);
  if (rc != 0) {
    v3SecureZero(keys, sizeof *keys);
    log_bad_setting();
    return -1;
  }
  return 0;
}

int InitSecretKey(uint8_t key[16]) {
  CoreKeys keys{};
  if (LoadCoreKeys(&keys) != 0) return -1;
  std::memcpy(key, keys.sign, 16);
  v3SecureZero(&keys, sizeof keys);
  return 0;
}
