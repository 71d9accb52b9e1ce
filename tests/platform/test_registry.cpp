// The file store that stands in for the registry value `CorePID`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Checks the file-backed store through real files. The fixture points QRV_REGISTRY_DIR at a fresh
// scratch directory before each test, so the platform calls and the direct file checks look at the
// same place. Tests write through the platform functions, then inspect bytes, mode bits and
// directory entries, and read the value back. The environment is shared by the whole process, so
// what a test changes has to be undone.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    setenv("QRV_REGISTRY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QRV_REGISTRY_DIR"); }
  qrvtest::ScratchDir scratch_{"qrv_registry"};
  fs::path dir_;
};

TEST_F(Registry, CorePIDIsEightLittleEndianBytesOwnerOnly) {
  ASSERT_TRUE(platform::setCorePID(0x0102030405060708ull));
  fs::path value = dir_ / "CorePID";
  EXPECT_EQ(slurp(value), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  struct stat st {};
  ASSERT_EQ(stat(value.c_str(), &st), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
  // clear too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(platform::readCorePID(), 0x0102030405060708ull);

  // Shutdown resets it; the value is replaced whole, no temporary is left.
  ASSERT_TRUE(platform::setCorePID(0));
  // An empty optional does not equal 0, so this also proves that a value is stored.
  EXPECT_EQ(platform::readCorePID(), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Registry, MissingKeyIsNotCreated) {
  fs::path missing = dir_ / "Vorquelle" / "Quorvane";
  setenv("QRV_REGISTRY_DIR", missing.c_str(), 1);
  EXPECT_FALSE(platform::setCorePID(42));
  // Checking the upper of the two absent levels covers both.
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  EXPECT_FALSE(platform::readCorePID().has_value());
}

TEST_F(Registry, LinkPlantedAtTheValueIsReplacedNotFollowed) {
  fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, dir_ / "CorePID");
  ASSERT_TRUE(platform::setCorePID(7));
  EXPECT_EQ(slurp(victim), "keep me");
  // symlink_status looks at the entry itself; status would follow a link and report the victim's
  // type.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "CorePID")));
  EXPECT_EQ(platform::readCorePID(), 7u);
}

TEST_F(Registry, DirectoryComesFromTheSettingElseHome) {
  EXPECT_EQ(platform::registryDirectory(), dir_.string());
  const char* home = std::getenv("HOME");
  // Copied because the setenv below may invalidate the pointer from getenv.
  std::string savedHome = home ? home : "";
  // Set but empty counts as not set, so the lookup falls through to HOME.
  setenv("QRV_REGISTRY_DIR", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(platform::registryDirectory(), "/home/someone/.config/Vorquelle/Quorvane");
  unsetenv("HOME");
  EXPECT_EQ(platform::registryDirectory(), "");
  EXPECT_FALSE(platform::setCorePID(1));
  // TearDown does not restore HOME; if it was unset at the start, it already is again.
  if (home) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(Registry, ValueNamesStayInsideTheKey) {
  for (const char* bad : {"", "../CorePID", "a/b", ".hidden", "."}) {
    EXPECT_FALSE(platform::validValueName(bad)) << bad;
    EXPECT_FALSE(platform::setBinaryValue(bad, "x", 1)) << bad;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

}  // namespace
