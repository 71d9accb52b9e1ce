// A protein of tests/data/md (lysozyme, villin: amber99sb parameters, no
// box) set up through mechanic in a working directory of its own, with one
// SOLVATE line added to its keyfile. Used by the solvation tests and the
// GB/SA benchmark.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mdveltor/blocks/all.h"
#include "mdveltor/mechanic.h"
#include "mdveltor/readxyz.h"
#include "platform/recordfile.h"

namespace mdveltor::protein {

// Copies <mol>.xyz and <mol>.prm from dataDir into a new directory under
// /tmp, writes <mol>.key with "SOLVATE <solvate>" appended and sets the
// system up there (the engine log is <mol>.log). Returns the directory; the
// caller removes it. The engine state should be fresh.
inline std::string load(const std::string& dataDir, const std::string& mol, const std::string& solvate) {
  char tmpl[] = "/tmp/protein_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return {};
  const std::string dir = tmpl;
  const std::string src = dataDir + "/" + mol;
  std::filesystem::copy_file(src + ".xyz", dir + "/" + mol + ".xyz");
  std::filesystem::copy_file(src + ".prm", dir + "/" + mol + ".prm");
  std::ifstream in(src + ".key");
  const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(dir + "/" + mol + ".key") << key << "SOLVATE " << solvate << "\n";
  iochan.inunit = 5;
  iochan.logunit = 1;
  if (!rec::open(1, dir + "/" + mol + ".log", rec::Status::Replace)) return {};
  // The keyfile names its parameter file relative to the working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  getxyz(dir + "/" + mol + ".xyz");
  mechanic();
  std::filesystem::current_path(cwd);
  return dir;
}

}  // namespace mdveltor::protein
