// The keys behind the signatures and digests.
//
// The 16-byte signing key of the work-unit and results files and the 8-byte
// lead and trail constants of the keyed file digest are built into the
// program. The environment variable QRV_KEY_FILE may name a file that holds
// other values: 64 hexadecimal digits (blanks and line ends ignored), the
// signing key, then the lead and then the trail constant. When it is set but
// the file cannot be read or is malformed, every use of a key fails and logs
// one line that names the setting. Key bytes are never logged or written.
#pragma once

#include <cstdint>

inline constexpr const char* KEY_FILE_SETTING = "QRV_KEY_FILE";

struct CoreKeys {
  uint8_t sign[16];
  uint8_t lead[8];
  uint8_t trail[8];
};

// Fills the keys from QRV_KEY_FILE, or the built-in values when it is unset.
// Without signingKey only the lead and trail constants are wanted: the
// built-in signing key is then not derived (that would cost a hash of its
// own) and `sign` stays zero. 0, or -1 after logging.
[[nodiscard]] int LoadCoreKeys(CoreKeys* keys, bool signingKey = true);

// The signing key. 0, or -1 after logging ("- Error: Hashinit failed\n" when
// the built-in key cannot be derived).
[[nodiscard]] int InitSecretKey(uint8_t key[16]);

// The built-in values alone (QRV_KEY_FILE is not consulted).
[[nodiscard]] int BuiltinCoreKeys(CoreKeys* keys);

// Parses the key-file text: 0, or -1 for anything but 64 hexadecimal digits
// among blanks, tabs and line ends.
[[nodiscard]] int ParseCoreKeys(const char* text, uint64_t length, CoreKeys* keys);
