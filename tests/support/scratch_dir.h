// A scratch directory of a test's own: made unique under the system's
// temporary directory, removed with everything in it when the object goes
// (after the fixture's TearDown, so a test may still chdir out of it there).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qrvtest {

class ScratchDir {
 public:
  // Under the system's temporary directory, or under parent when given.
  explicit ScratchDir(const std::string& prefix = "qrv", const std::string& parent = "") {
    const std::filesystem::path top =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string tmpl = (top / (prefix + "_XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("cannot make a scratch directory " + tmpl);
    path_ = tmpl;
  }
  ~ScratchDir() {
    // Tests may leave read-only entries behind; open the top up so that
    // removal does not stop at it.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, without a trailing slash.
  const std::string& path() const { return path_; }
  // A name inside it.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qrvtest
