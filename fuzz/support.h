// What the targets share: a scratch directory per process that is also the
// current directory (the readers under test write their logs and outputs
// there), files written into it, and the fresh state each reader starts
// from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qrvfuzz {

// Creates the process's scratch directory on first use, makes it the current
// directory and removes it at exit. Its path.
const std::string& scratch();
// Writes the bytes to <scratch>/<name>, replacing the file. False on failure.
bool putFile(const char* name, const void* data, std::size_t size);
bool putFile(const char* name, std::string_view text);
// The bytes of a file of the test fixtures (tests/data/<relative>).
std::string fixture(const char* relative);
// True when the bytes hold the text anywhere.
bool holds(const std::uint8_t* data, std::size_t size, std::string_view text);

// With QRV_FUZZ_VERBOSE set in the environment, prints whether the reader
// took the input: for checking that seeds are valid files.
void note(const char* what, bool accepted);

// A fresh toolkit with its messages thrown away.
void freshToolkit();

// A fresh engine whose fatal() throws EngineRefusal back to the target.
struct EngineRefusal {};
void freshEngine();
// Runs the engine's set-up on <base>.key, <base>.xyz and <base>.prm of the
// scratch directory, then the multicanonical set-up and one energy and
// gradient evaluation. True when
// it ran to the end, false when the engine refused the input through fatal().
bool runEngineSetup(const char* base);

}  // namespace qrvfuzz
