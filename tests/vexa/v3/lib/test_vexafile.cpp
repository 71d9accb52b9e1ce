// File layer: the wipes really overwrite and never grow a file, delete does
// not reach through links, refusals happen before anything is touched, and
// transfers, seeks, status and big-endian helpers behave as documented.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "vexa/v3/lib/vexafile.h"

namespace fs = std::filesystem;

namespace {

class FileTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = scratch_.path(); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void Fill(const std::string& path, size_t size, unsigned char byte) {
    std::vector<unsigned char> data(size, byte);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.data(), size), static_cast<ssize_t>(size));
    ::close(fd);
  }

  // The whole content seen through an open descriptor.
  static std::vector<unsigned char> Content(int fd) {
    struct stat st;
    EXPECT_EQ(::fstat(fd, &st), 0);
    std::vector<unsigned char> data(static_cast<size_t>(st.st_size));
    EXPECT_EQ(::pread(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    return data;
  }

  static std::vector<unsigned char> Content(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    auto data = Content(fd);
    ::close(fd);
    return data;
  }

  static bool AllBytes(const std::vector<unsigned char>& data, unsigned char byte) {
    for (unsigned char c : data)
      if (c != byte) return false;
    return true;
  }

  // Whether any mounted file system carries the option.
  static bool MountedWith(const std::string& option) {
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line))
      if (line.find(option) != std::string::npos) return true;
    return false;
  }

  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  qrvtest::ScratchDir scratch_{"vexafile"};
  fs::path dir_;
};

// The cut of a truncating open is refused by a seal, so what the wipe did is
// left to see; a second seal makes any write past the end fail, so a wipe
// that grew the file would show as an error.
TEST_F(FileTest, TruncatingOpenWipesOldBytesWithoutGrowing) {
  const size_t kSize = 10000;
  for (int flags :
       {V3_FILE_WRITE | V3_FILE_TRUNCATE, V3_FILE_READ | V3_FILE_WRITE | V3_FILE_TRUNCATE,
        V3_FILE_WRITE | V3_FILE_APPEND | V3_FILE_TRUNCATE, V3_FILE_WRITE | V3_FILE_TRUNCATE | V3_FILE_SYNC}) {
    SCOPED_TRACE(flags);
    int mfd = ::memfd_create("wipe", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    ASSERT_GE(mfd, 0);
    std::vector<unsigned char> old(kSize, 0xAB);
    ASSERT_EQ(::write(mfd, old.data(), kSize), static_cast<ssize_t>(kSize));
    ASSERT_EQ(::fcntl(mfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);

    v3File f{};
    std::string path = "/proc/self/fd/" + std::to_string(mfd);
    EXPECT_EQ(v3FileOpen(&f, path.c_str(), flags, 0), V3_ERR_OTHER);  // the cut itself is refused
    EXPECT_EQ(f.openState, 0);
    auto now = Content(mfd);
    EXPECT_EQ(now.size(), kSize);
    EXPECT_TRUE(AllBytes(now, 0));
    ::close(mfd);
  }
}

// A wipe from an offset overwrites up to the length it found and stops: with
// growth sealed off, one write past the end would fail the wipe.
TEST_F(FileTest, WipeStopsAtTheLengthItFound) {
  const size_t kSize = 10000, kKeep = 3000;
  for (int flags : {V3_FILE_READ | V3_FILE_WRITE, V3_FILE_WRITE | V3_FILE_APPEND}) {
    SCOPED_TRACE(flags);
    int mfd = ::memfd_create("wipe", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    ASSERT_GE(mfd, 0);
    std::vector<unsigned char> old(kSize, 0xAB);
    ASSERT_EQ(::write(mfd, old.data(), kSize), static_cast<ssize_t>(kSize));
    ASSERT_EQ(::fcntl(mfd, F_ADD_SEALS, F_SEAL_GROW), 0);

    v3File f{};
    std::string path = "/proc/self/fd/" + std::to_string(mfd);
    ASSERT_EQ(v3FileOpen(&f, path.c_str(), flags, 0), V3_OK);
    EXPECT_EQ(v3FileWipe(&f, kKeep), V3_OK);
    EXPECT_EQ(v3FileWipe(&f, kSize), V3_OK);  // nothing past the end
    auto now = Content(mfd);
    ASSERT_EQ(now.size(), kSize);
    EXPECT_TRUE(AllBytes({now.begin(), now.begin() + kKeep}, 0xAB));
    EXPECT_TRUE(AllBytes({now.begin() + kKeep, now.end()}, 0));
    // The descriptor is still in append mode afterwards.
    EXPECT_EQ((::fcntl(static_cast<int>(f.descriptor), F_GETFL) & O_APPEND) != 0,
              (flags & V3_FILE_APPEND) != 0);
    EXPECT_EQ(v3FileClose(&f), V3_OK);
    ::close(mfd);
  }
}

TEST_F(FileTest, TruncatingOpenLeavesEmptyFile) {
  std::string p = Path("log.txt");
  Fill(p, 10000, 0xAB);
  int before = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(before, 0);

  v3File f{};
  ASSERT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_WRITE | V3_FILE_TRUNCATE, 0), V3_OK);
  EXPECT_EQ(f.openState, 1);
  EXPECT_EQ(f.length, 0u);
  EXPECT_EQ(f.position, 0u);
  EXPECT_TRUE(Content(before).empty());
  uint64_t n = 0;
  ASSERT_EQ(v3FileWrite(&f, &n, "new", 3), V3_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(v3FileClose(&f), V3_OK);
  auto now = Content(before);
  EXPECT_EQ(std::string(now.begin(), now.end()), "new");
  ::close(before);
}

// Files just written (their data in memory only, as the frame files) and
// files whose data was written out to storage first.
TEST_F(FileTest, DeleteWipesFileThroughEarlierDescriptor) {
  for (bool stored : {false, true})
    for (size_t size : {size_t{10000}, size_t{4096}, size_t{1}, size_t{0}}) {
      SCOPED_TRACE(testing::Message() << size << (stored ? " stored" : " in memory"));
      std::string p = Path("work.dat");
      Fill(p, size, 0xCD);
      int before = ::open(p.c_str(), O_RDONLY);
      ASSERT_GE(before, 0);
      if (stored) {
        ASSERT_EQ(::fdatasync(before), 0);
      }
      EXPECT_EQ(v3FileDelete(p.c_str()), V3_OK);
      EXPECT_FALSE(Exists(p));
      auto now = Content(before);
      EXPECT_EQ(now.size(), size);  // overwritten in place, never grown
      EXPECT_TRUE(AllBytes(now, 0));
      ::close(before);
    }
}

// Whether a file's data may be on storage: yes once it was written out (or
// where the file system cannot tell); no for a file without data, and on
// ext4 with delayed allocation for data written moments ago.
TEST_F(FileTest, OnStorageOnlyOnceDataWasWrittenOut) {
  EXPECT_TRUE(v3FileOnStorage(nullptr));
  struct statfs sfs;
  ASSERT_EQ(::statfs(dir_.c_str(), &sfs), 0);
  const bool delalloc = sfs.f_type == 0xEF53 && !MountedWith("nodelalloc") && !MountedWith("data=journal");
  std::string p = Path("fresh.dat");
  Fill(p, 0, 0);
  v3File f{};
  ASSERT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_WRITE, 0), V3_OK);
  if (delalloc) {
    EXPECT_FALSE(v3FileOnStorage(&f));
  }
  std::vector<unsigned char> data(20000, 0x5A);
  uint64_t n = 0;
  ASSERT_EQ(v3FileWrite(&f, &n, data.data(), data.size()), V3_OK);
  if (delalloc) {
    EXPECT_FALSE(v3FileOnStorage(&f));
  }
  ASSERT_EQ(::fdatasync(static_cast<int>(f.descriptor)), 0);
  EXPECT_TRUE(v3FileOnStorage(&f));
  // Appended data in memory after data on storage: still on storage.
  ASSERT_EQ(v3FileClose(&f), V3_OK);
  ASSERT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_WRITE | V3_FILE_APPEND, 0), V3_OK);
  ASSERT_EQ(v3FileWrite(&f, &n, data.data(), data.size()), V3_OK);
  EXPECT_TRUE(v3FileOnStorage(&f));
  EXPECT_EQ(v3FileClose(&f), V3_OK);
  // A file system without extent maps counts as storage.
  int mfd = ::memfd_create("stored", MFD_CLOEXEC);
  ASSERT_GE(mfd, 0);
  ASSERT_EQ(::write(mfd, data.data(), 100), 100);
  v3File m{};
  m.descriptor = mfd;
  EXPECT_TRUE(v3FileOnStorage(&m));
  ::close(mfd);
}

// Entries that only point at data kept elsewhere lose their name and nothing
// else; the data behind them stays as it was.
TEST_F(FileTest, DeleteRemovesOnlyTheNameOfLinksAndSpecialFiles) {
  std::string target = Path("precious.txt");
  Fill(target, 5000, 0x5A);

  std::string sym = Path("planted.log");
  ASSERT_EQ(::symlink(target.c_str(), sym.c_str()), 0);
  EXPECT_EQ(v3FileDelete(sym.c_str()), V3_OK);
  EXPECT_FALSE(Exists(sym));

  std::string hard = Path("second-name.log");
  ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
  EXPECT_EQ(v3FileDelete(hard.c_str()), V3_OK);
  EXPECT_FALSE(Exists(hard));

  std::string dangling = Path("dangling.log");
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(v3FileDelete(dangling.c_str()), V3_OK);
  EXPECT_FALSE(Exists(dangling));

  std::string fifo = Path("pipe");  // opening it for writing would block
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(v3FileDelete(fifo.c_str()), V3_OK);
  EXPECT_FALSE(Exists(fifo));

  auto data = Content(target);
  EXPECT_EQ(data.size(), 5000u);
  EXPECT_TRUE(AllBytes(data, 0x5A));
}

TEST_F(FileTest, DeleteOfMissingPathDirectoryAndBadPath) {
  EXPECT_EQ(v3FileDelete(Path("missing").c_str()), V3_OK);
  EXPECT_EQ(v3FileDelete(Path("missing/below").c_str()), V3_OK);
  std::string sub = Path("sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  EXPECT_EQ(v3FileDelete(sub.c_str()), V3_ERR_OTHER);
  EXPECT_TRUE(Exists(sub));
  EXPECT_EQ(v3FileDelete(std::string(256, 'a').c_str()), V3_ERR_PATH);
  EXPECT_EQ(v3FileDelete(nullptr), V3_ERR_PATH);
}

// A file whose name cannot be removed (its directory is not writable for the
// caller, the file itself is) keeps its data: nothing is wiped that is not
// then gone. As root the directory is closed to a child that gives up root.
TEST_F(FileTest, DeleteInUnwritableDirectoryFailsAndKeepsTheData) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  // The other user may pass through the scratch directory but not write the
  // one that holds the file.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  std::string sub = Path("closed");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
  std::string p = sub + "/unit.dat";
  Fill(p, 3000, 0x77);
  const uid_t kNobody = 65534;
  ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ::_exit(v3FileDelete(p.c_str()) == V3_ERR_OTHER ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto data = Content(p);
  EXPECT_EQ(data.size(), 3000u);
  EXPECT_TRUE(AllBytes(data, 0x77));
}

// A file the caller may not write is neither wiped nor removed. Root may write
// anything, so as root the check runs in a child that gives up root first.
TEST_F(FileTest, DeleteOfReadOnlyFileFailsAndKeepsIt) {
  std::string p = Path("readonly.txt");
  Fill(p, 3000, 0x77);
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(v3FileDelete(p.c_str()), V3_ERR_OTHER);
  } else {
    const uid_t kNobody = 65534;
    ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
      ::_exit(v3FileDelete(p.c_str()) == V3_ERR_OTHER ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto data = Content(p);
  EXPECT_EQ(data.size(), 3000u);
  EXPECT_TRUE(AllBytes(data, 0x77));
}

TEST_F(FileTest, OpenRefusesBadRequestsBeforeTouchingAnything) {
  std::string p = Path("untouched.txt");
  struct Case {
    int flags, lock, want;
  };
  const int kCreateWrite = V3_FILE_CREATE | V3_FILE_WRITE;
  for (Case c : {Case{0x80 | kCreateWrite, 0, V3_ERR_FLAGS}, Case{kCreateWrite, 4, V3_ERR_FLAGS},
                 Case{kCreateWrite, 1, V3_ERR_FLAGS}, Case{kCreateWrite, 3, V3_ERR_FLAGS},
                 Case{kCreateWrite, -1, V3_ERR_FLAGS}, Case{-1, 0, V3_ERR_FLAGS},
                 Case{V3_FILE_CREATE | V3_FILE_READ | V3_FILE_TRUNCATE, 0, V3_ERR_FLAGS},
                 Case{V3_FILE_CREATE, 0, V3_ERR_FLAGS}}) {
    v3File f{};
    EXPECT_EQ(v3FileOpen(&f, p.c_str(), c.flags, c.lock), c.want) << c.flags << " lock " << c.lock;
    EXPECT_FALSE(Exists(p)) << c.flags << " lock " << c.lock;
    EXPECT_EQ(f.openState, 0);
  }
  // Odd lock modes are fine for reading.
  Fill(p, 10, 0x11);
  v3File f{};
  EXPECT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_READ, 3), V3_OK);
  EXPECT_EQ(f.lockMode, 3);
  EXPECT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_READ, 0), V3_ERR_STATE);
  EXPECT_EQ(v3FileClose(&f), V3_OK);

  EXPECT_EQ(v3FileOpen(nullptr, p.c_str(), V3_FILE_READ, 0), V3_ERR_NOT_FOUND);
  v3File g{};
  EXPECT_EQ(v3FileOpen(&g, Path("missing").c_str(), V3_FILE_READ, 0), V3_ERR_NOT_FOUND);
  EXPECT_EQ(v3FileOpen(&g, Path("missing/below").c_str(), V3_FILE_WRITE, 0), V3_ERR_NOT_FOUND);
  EXPECT_EQ(v3FileOpen(&g, nullptr, V3_FILE_READ, 0), V3_ERR_PATH);
  EXPECT_EQ(g.openState, 0);
}

TEST_F(FileTest, PathRules) {
  char out[V3_PATH_MAX];
  struct Case {
    std::string in;
    int want;
    std::string normalised;
  };
  const std::string s255(255, 'x'), s256(256, 'x');
  std::string bars255 = "a|b" + std::string(252, 'c');
  for (const Case& c :
       {Case{s255, 0, s255}, Case{s256, -1, ""}, Case{"dir/a|b|c", 0, "dir/abc"},
        Case{bars255, 0, "ab" + std::string(252, 'c')}, Case{"|" + s255, -1, ""}, Case{"", 0, ""}}) {
    std::memset(out, '?', sizeof out);
    EXPECT_EQ(v3PathNormalise(out, c.in.c_str()), c.want) << c.in;
    if (c.want == 0) {
      EXPECT_EQ(std::string(out), c.normalised);
    }
  }

  // Through the open: a 255-character path is merely missing, 256 is refused.
  v3File f{};
  std::string long255 = dir_.string() + "/" + std::string(254 - dir_.string().size(), 'n');
  ASSERT_EQ(long255.size(), 255u);
  EXPECT_EQ(v3FileOpen(&f, long255.c_str(), V3_FILE_EXISTS, 0), V3_ERR_NOT_FOUND);
  EXPECT_EQ(v3FileOpen(&f, (long255 + "n").c_str(), V3_FILE_EXISTS, 0), V3_ERR_PATH);

  // '|' characters are dropped for the system but kept in the handle.
  std::string barred = Path("wu|info.dat");
  ASSERT_EQ(v3FileOpen(&f, barred.c_str(), V3_FILE_CREATE | V3_FILE_WRITE, 0), V3_OK);
  EXPECT_EQ(std::string(f.path), barred);
  EXPECT_EQ(v3FileClose(&f), V3_OK);
  EXPECT_TRUE(Exists(Path("wuinfo.dat")));
  EXPECT_FALSE(Exists(barred));
}

TEST_F(FileTest, ReadWriteSeekAndClose) {
  std::string p = Path("data.bin");
  v3File f{};
  ASSERT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_CREATE | V3_FILE_READ | V3_FILE_WRITE | V3_FILE_SYNC, 2),
            V3_OK);
  uint64_t n = 0;
  ASSERT_EQ(v3FileWrite(&f, &n, "hello world", 11), V3_OK);
  EXPECT_EQ(n, 11u);
  ASSERT_EQ(v3FileSeek(&f, 6), V3_OK);
  EXPECT_EQ(f.position, 6u);
  char buf[16] = {};
  ASSERT_EQ(v3FileRead(buf, &n, &f, sizeof buf), V3_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  ASSERT_EQ(v3FileRead(buf, &n, &f, sizeof buf), V3_OK);
  EXPECT_EQ(n, 0u);  // end of file

  // One call moves at most 2^31 - 1 bytes; seeks go anywhere below 2^63.
  const uint64_t k2G = uint64_t{1} << 31;
  EXPECT_EQ(v3FileRead(buf, &n, &f, k2G), V3_ERR_SIZE);
  EXPECT_EQ(v3FileWrite(&f, &n, buf, k2G), V3_ERR_SIZE);
  const uint64_t k3G = 3 * (uint64_t{1} << 30);
  ASSERT_EQ(v3FileSeek(&f, k3G), V3_OK);
  uint64_t pos = 0;
  EXPECT_EQ(v3FileTell(&f, &pos), V3_OK);
  EXPECT_EQ(pos, k3G);
  EXPECT_EQ(v3FileSeek(&f, uint64_t{1} << 63), V3_ERR_SIZE);
  EXPECT_EQ(v3FileSeek(&f, ~uint64_t{0}), V3_ERR_SIZE);

  EXPECT_EQ(v3FileRead(nullptr, &n, &f, 1), V3_ERR_NULL);
  EXPECT_EQ(v3FileRead(buf, nullptr, &f, 1), V3_ERR_NULL);
  EXPECT_EQ(v3FileRead(buf, &n, nullptr, 1), V3_ERR_NULL);
  EXPECT_EQ(v3FileWrite(&f, &n, nullptr, 1), V3_ERR_NULL);
  EXPECT_EQ(v3FileSeek(nullptr, 0), V3_ERR_NOT_FOUND);

  EXPECT_EQ(v3FileClose(&f), V3_OK);
  EXPECT_EQ(v3FileClose(&f), V3_ERR_STATE);
  EXPECT_EQ(v3FileClose(nullptr), V3_ERR_NOT_FOUND);
  EXPECT_EQ(v3FileRead(buf, &n, &f, 1), V3_ERR_STATE);
  EXPECT_EQ(v3FileWrite(&f, &n, buf, 1), V3_ERR_STATE);
  EXPECT_EQ(v3FileSeek(&f, 0), V3_ERR_STATE);

  // Reading and writing a handle opened the other way fail as transfers.
  ASSERT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_READ, 0), V3_OK);
  EXPECT_EQ(f.length, 11u);
  EXPECT_EQ(v3FileWrite(&f, &n, "x", 1), V3_ERR_NOT_FOUND);
  EXPECT_EQ(v3FileClose(&f), V3_OK);

  // Append mode: writes go to the end and seeking is refused.
  ASSERT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_APPEND, 0), V3_OK);
  EXPECT_EQ(v3FileSeek(&f, 0), V3_ERR_OTHER);
  ASSERT_EQ(v3FileWrite(&f, &n, "!", 1), V3_OK);
  EXPECT_EQ(v3FileClose(&f), V3_OK);
  auto data = Content(p);
  EXPECT_EQ(std::string(data.begin(), data.end()), "hello world!");

  // The exists flag opens nothing.
  EXPECT_EQ(v3FileOpen(&f, p.c_str(), V3_FILE_EXISTS | V3_FILE_WRITE, 0), V3_OK);
  EXPECT_EQ(f.openState, 0);
  EXPECT_EQ(v3FileOpen(&f, Path("missing").c_str(), V3_FILE_EXISTS, 0), V3_ERR_NOT_FOUND);
}

TEST_F(FileTest, StatusOfFilesAndTimes) {
  std::string p = Path("status.txt");
  Fill(p, 5, 'x');
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  // Accessed one second before 2000-01-01, modified ten seconds after it.
  struct timespec times[2] = {{V3_TIME_EPOCH_OFFSET - 1, 500000000}, {V3_TIME_EPOCH_OFFSET + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);

  v3FileStatus st{};
  ASSERT_EQ(v3FileInfo(&st, p.c_str()), V3_OK);
  EXPECT_EQ(st.length, 5);
  EXPECT_EQ(st.kind, V3_KIND_REGULAR);
  EXPECT_EQ(st.rights, V3_RIGHT_READ | V3_RIGHT_WRITE);
  EXPECT_EQ(st.modified.hi, 10);
  EXPECT_EQ(st.modified.lo, 0u);
  EXPECT_EQ(st.accessed.hi, -1);
  EXPECT_EQ(st.accessed.lo, 0u);
  EXPECT_GT(st.created.hi, 0);  // the status changed just now

  ASSERT_EQ(::chmod(p.c_str(), 0500), 0);
  ASSERT_EQ(v3FileInfo(&st, p.c_str()), V3_OK);
  EXPECT_EQ(st.rights, V3_RIGHT_READ | V3_RIGHT_EXEC);

  struct {
    std::string path;
    int kind;
  } kinds[] = {
      {dir_.string(), V3_KIND_DIRECTORY}, {"/dev/null", V3_KIND_CHARDEV}, {Path("fifo"), V3_KIND_OTHER}};
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  for (const auto& k : kinds) {
    ASSERT_EQ(v3FileInfo(&st, k.path.c_str()), V3_OK) << k.path;
    EXPECT_EQ(st.kind, k.kind) << k.path;
  }

  v3FileStatus untouched;
  std::memset(&untouched, 0x5C, sizeof untouched);
  v3FileStatus copy = untouched;
  EXPECT_EQ(v3FileInfo(&untouched, Path("missing").c_str()), V3_ERR_NOT_FOUND);
  EXPECT_EQ(v3FileInfo(&untouched, std::string(256, 'a').c_str()), V3_ERR_PATH);
  EXPECT_EQ(v3FileInfo(&untouched, nullptr), V3_ERR_OTHER);
  EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof copy), 0);
  EXPECT_EQ(v3FileInfo(nullptr, p.c_str()), V3_ERR_OTHER);
}

TEST(BigEndian, StoresAndLoadsWhateverTheHost) {
  unsigned char b[8] = {};
  v3SaveU32(b, 0x01020304u);
  EXPECT_EQ(std::memcmp(b, "\x01\x02\x03\x04", 4), 0);
  uint32_t v32 = 0;
  v3LoadU32(&v32, b);
  EXPECT_EQ(v32, 0x01020304u);

  uint32_t word = 0xA1B2C3D4u;  // destination and source the same word
  v3SaveU32(&word, word);
  EXPECT_EQ(std::memcmp(&word, "\xA1\xB2\xC3\xD4", 4), 0);

  v3SaveU16(b, 0xBEEF);
  EXPECT_EQ(std::memcmp(b, "\xBE\xEF", 2), 0);
  uint16_t v16 = 0;
  v3LoadU16(&v16, b);
  EXPECT_EQ(v16, 0xBEEF);

  v3SaveU64(b, 0x0102030405060708ull);
  EXPECT_EQ(std::memcmp(b, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
  uint64_t v64 = 0;
  v3LoadU64(&v64, b);
  EXPECT_EQ(v64, 0x0102030405060708ull);

  v3LoadU32(nullptr, b);
  v3LoadU32(&v32, nullptr);
  v3SaveU32(nullptr, 1);
  EXPECT_EQ(v32, 0x01020304u);
}

}  // namespace
