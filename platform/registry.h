// A small file store standing in for the user's registry key of the core.
//
// The key is a directory: the setting QRV_REGISTRY_DIR (environment) when it
// is set and not empty, else $HOME/.config/Vorquelle/Quorvane. Each value is a
// file of that name holding the value's bytes. Values are replaced whole
// (temporary file in the same directory, then rename), owner-only (0600). The
// directory is never created: when it is missing the key does not exist and
// setting a value fails without leaving anything behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The key's directory, or "" when neither the setting nor HOME is there.
std::string registryDirectory();

// True for a value name this store accepts: a plain file name of 1 to 255
// characters without '/', not starting with '.'.
bool validValueName(std::string_view name);

// Sets the value to the bytes. False (errno set) when the name is invalid,
// the directory is missing or the value cannot be written; the old value is
// then left as it was.
bool setBinaryValue(std::string_view name, const void* data, std::size_t size);

// The value's bytes, or nothing when it is not there or cannot be read.
std::optional<std::vector<std::uint8_t>> readBinaryValue(std::string_view name);

// Sets `CorePID` to the 8 bytes of pid in little-endian order.
bool setCorePID(std::uint64_t pid);

// `CorePID` as stored, or nothing when it is missing or not 8 bytes long.
std::optional<std::uint64_t> readCorePID();

}  // namespace platform
