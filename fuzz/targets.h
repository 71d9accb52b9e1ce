// The fuzz targets: one function per input that reaches a reader from
// outside, each taking the bytes of one file. A target returns 0 whether the
// reader took the input or refused it; a crash, a sanitizer report, a hang
// or unbounded memory is the fault a fuzzer looks for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrvfuzz {

using TargetFn = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;  // also the name of its corpus folder under fuzz/corpus
  TargetFn run;
};

int workunit(const std::uint8_t* data, std::size_t size);
int results(const std::uint8_t* data, std::size_t size);
int checkpoint(const std::uint8_t* data, std::size_t size);
int keyfile(const std::uint8_t* data, std::size_t size);
int run(const std::uint8_t* data, std::size_t size);
int restart(const std::uint8_t* data, std::size_t size);
int coordinates(const std::uint8_t* data, std::size_t size);
int parameters(const std::uint8_t* data, std::size_t size);
int pdb(const std::uint8_t* data, std::size_t size);
int mol2(const std::uint8_t* data, std::size_t size);
int listfile(const std::uint8_t* data, std::size_t size);
int atomlist(const std::uint8_t* data, std::size_t size);
int tables(const std::uint8_t* data, std::size_t size);
int grid(const std::uint8_t* data, std::size_t size);
int pbqparam(const std::uint8_t* data, std::size_t size);
int pbqrun(const std::uint8_t* data, std::size_t size);
int dockradii(const std::uint8_t* data, std::size_t size);

// Every target, in the order the replay runs them.
const Target* targets(std::size_t* count);
// The target of that name, or null.
const Target* findTarget(const char* name);

}  // namespace qrvfuzz
