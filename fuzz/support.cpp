/*
 * Gives fuzz targets a private working directory, small file helpers and freshly reset toolkit and
 * engine state. runEngineSetup ties these together: it resets the engine, works on files that
 * putFile placed in the scratch directory, and turns the engine's fatal exit into an exception it
 * catches.
 */
#include "fuzz/support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mdveltor/blocks/all.h"
#include "mdveltor/border.h"
#include "mdveltor/dynamics.h"
#include "mdveltor/eterms.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "mdveltor/startup.h"
#include "pbq/foundation/errors.h"
#include "pbq/foundation/object.h"
#include "platform/recordfile.h"

namespace qrvfuzz {

namespace {
// Empty until the directory exists, which tells scratch() to create it and removeScratch() that
// there is nothing to delete.
std::string g_scratch;

void removeScratch() {
  // The error_code form keeps a failed removal from throwing inside an exit handler.
  std::error_code ec;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}
}  // namespace

const std::string& scratch() {
  if (g_scratch.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qrvfuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("qrvfuzz: mkdtemp");
      std::exit(2);
    }
    g_scratch = tmpl;
    std::atexit(removeScratch);
  }
  // Repeated on every call, so a reader that changed the directory does not affect the next one.
  if (::chdir(g_scratch.c_str()) != 0) {
    std::perror("qrvfuzz: chdir");
    std::exit(2);
  }
  return g_scratch;
}

bool putFile(const char* name, const void* data, std::size_t size) {
  std::FILE* f = std::fopen((scratch() + "/" + name).c_str(), "wb");
  if (f == nullptr) return false;
  // Empty input skips fwrite, so data may be null then.
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a failed write.
  return std::fclose(f) == 0 && ok;
}

bool putFile(const char* name, std::string_view text) { return putFile(name, text.data(), text.size()); }

std::string fixture(const char* relative) {
  std::ifstream in(std::string(QRV_FUZZ_FIXTURES) + "/" + relative, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qrvfuzz: fixture %s not found\n", relative);
    std::exit(2);
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool holds(const std::uint8_t* data, std::size_t size, std::string_view text) {
  return std::string_view(reinterpret_cast<const char*>(data), size).find(text) != std::string_view::npos;
}

void note(const char* what, bool accepted) {
  // The environment is read once, on the first call.
  static const bool verbose = std::getenv("QRV_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "%s: %s\n", what, accepted ? "accepted" : "refused");
}

void freshToolkit() {
  pbq::reset_toolkit_state();
  pbq::set_output_sink([](std::string_view) {});
}

void freshEngine() {
  mdveltor::resetEngineState();
  mdveltor::ShellCallbacks cb;
  // Throwing unwinds out of the engine to the catch in runEngineSetup instead of ending the
  // process.
  cb.ReportFaultyWorkUnit = [] { throw EngineRefusal{}; };
  mdveltor::setShellCallbacks(cb);
}

bool runEngineSetup(const char* base) {
  using namespace mdveltor;
  // The gradient arrays are large (one row per atom the engine can hold).
  static GradArr* derivs = new GradArr();
  freshEngine();
  const std::string b = scratch() + "/" + base;
  bool done = false;
  try {
    initial(b + ".log");
    getxyz(b + ".xyz");
    mechanic();
    // The multicanonical keyword names a file of its own and scales the
    // gradient below.
    kmcanon();
    double energy = 0;
    gradient(energy, *derivs);
    final();
    done = true;
  } catch (const EngineRefusal&) {
  }
  // Runs after success and refusal alike, because a refusal skips final() and may leave files open
  // for the next input.
  rec::closeAll();
  note("engine set-up", done);
  return done;
}

}  // namespace qrvfuzz
