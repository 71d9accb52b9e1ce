#include "vexa/v3/lib/vexafile.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t kMaxTransfer = (uint64_t{1} << 31) - 1;
constexpr uint64_t kMaxOffset = (uint64_t{1} << 63) - 1;
constexpr size_t kWipePiece = 4096;

// Zeros for wiping; static so a wipe on the shutdown path needs no allocation.
const unsigned char kZeros[kWipePiece] = {};

int Fd(const v3File* file) { return static_cast<int>(file->descriptor); }

bool AccessError(int err) { return err == EACCES || err == EPERM; }

// Code for a read or write that failed.
int TransferError(int err) { return AccessError(err) ? V3_ERR_OTHER : V3_ERR_NOT_FOUND; }

// Code for an open that failed.
int OpenError(int err) {
  if (err == ENOENT || err == ENOTDIR) return V3_ERR_NOT_FOUND;
  if (err == EROFS) return V3_ERR_READ_ONLY_FS;
  return V3_ERR_OTHER;
}

int OpenRetry(const char* path, int oflags, mode_t mode) {
  int fd;
  do fd = ::open(path, oflags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Makes the data written through this descriptor durable. Descriptors that
// cannot be synchronised (pipes, terminals) have nothing to make durable.
int DataSync(int fd) {
  int rc;
  do rc = ::fdatasync(fd);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EINVAL) return TransferError(errno);
  return V3_OK;
}

// Writes all count bytes; a write that fails or stops short is an error.
int WriteAll(int fd, const void* data, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (count > 0) {
    ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return TransferError(errno);
    }
    if (n == 0) return V3_ERR_NOT_FOUND;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return V3_OK;
}

v3Time FromSystemSeconds(int64_t seconds) {
  return v3S128Sub(v3S128{seconds, 0}, v3S128{V3_TIME_EPOCH_OFFSET, 0});
}

bool HostIsBigEndian() {
  static const bool big = [] {
    const char abcd[4] = {'A', 'B', 'C', 'D'};
    uint32_t word;
    std::memcpy(&word, abcd, sizeof word);
    return word == 0x41424344u;
  }();
  return big;
}

template <typename T>
T ToBigEndian(T v) {
  if (HostIsBigEndian()) return v;
  if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
  if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
  if constexpr (sizeof(T) == 8) return __builtin_bswap64(v);
}

template <typename T>
void Save(void* bytes, T value) {
  if (bytes == nullptr) return;
  T v = ToBigEndian(value);
  std::memcpy(bytes, &v, sizeof v);
}

template <typename T>
void Load(T* value, const void* bytes) {
  if (value == nullptr || bytes == nullptr) return;
  T v;
  std::memcpy(&v, bytes, sizeof v);
  *value = ToBigEndian(v);
}

}  // namespace

int v3PathNormalise(char* destination, const char* path) {
  if (destination == nullptr || path == nullptr) return V3_ERR_OTHER;
  size_t len = std::strlen(path);
  // Both forms allow 255 characters: with '|' the limit applies before the
  // '|' characters are dropped.
  if (len > V3_PATH_MAX - 1) return V3_ERR_OTHER;
  size_t out = 0;
  for (size_t i = 0; i < len; ++i)
    if (path[i] != '|') destination[out++] = path[i];
  destination[out] = '\0';
  return V3_OK;
}

int v3FileLockSet(v3File* file, int lockMode) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  if (lockMode < 0 || lockMode > 3) return V3_ERR_FLAGS;
  file->lockMode = lockMode;
  return V3_OK;
}

int v3FileLockClear(v3File* file) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  file->lockMode = 0;
  return V3_OK;
}

int v3FileTell(v3File* file, uint64_t* position) {
  if (file == nullptr || position == nullptr) return V3_ERR_POSITION;
  off_t pos = ::lseek(Fd(file), 0, SEEK_CUR);
  if (pos < 0) return V3_ERR_POSITION;
  *position = static_cast<uint64_t>(pos);
  return V3_OK;
}

int v3FileLength(v3File* file, uint64_t* length) {
  if (file == nullptr || length == nullptr) return V3_ERR_LENGTH;
  struct stat st;
  if (::fstat(Fd(file), &st) != 0 || st.st_size < 0) return V3_ERR_LENGTH;
  *length = static_cast<uint64_t>(st.st_size);
  return V3_OK;
}

int v3FileSeekRaw(v3File* file, uint64_t offset) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  if (offset > kMaxOffset) return V3_ERR_SIZE;
  if (::lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) < 0) return V3_ERR_SIZE;
  file->position = offset;
  return V3_OK;
}

int v3FileWriteRaw(v3File* file, uint64_t* bytesWritten, const void* data, uint64_t count) {
  if (file == nullptr || bytesWritten == nullptr || data == nullptr) return V3_ERR_NULL;
  if (count > kMaxTransfer) return V3_ERR_SIZE;
  int rc = WriteAll(Fd(file), data, static_cast<size_t>(count));
  if (rc != V3_OK) return rc;
  *bytesWritten = count;
  return V3_OK;
}

int v3FileWipe(v3File* file, uint64_t offset) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  // The length is taken first and the wipe stops there: writing on until a
  // write transfers nothing would only extend the file.
  uint64_t length;
  if (v3FileLength(file, &length) != V3_OK) return V3_ERR_LENGTH;
  if (offset >= length) return V3_OK;
  int fd = Fd(file);
  // In append mode every write would land at the end; lift the flag for the
  // wipe and put it back afterwards.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return V3_ERR_OTHER;
  bool append = (fl & O_APPEND) != 0;
  if (append && ::fcntl(fd, F_SETFL, fl & ~O_APPEND) != 0) return V3_ERR_OTHER;

  int rc = V3_OK;
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    rc = V3_ERR_SIZE;
  } else {
    for (uint64_t at = offset; at < length && rc == V3_OK;) {
      size_t piece = static_cast<size_t>(std::min<uint64_t>(kWipePiece, length - at));
      ssize_t n;
      do n = ::write(fd, kZeros, piece);
      while (n < 0 && errno == EINTR);
      if (n < 0)
        rc = TransferError(errno);
      else if (static_cast<size_t>(n) != piece)
        rc = V3_ERR_NOT_FOUND;
      else
        at += piece;
    }
  }
  if (rc == V3_OK && (file->openFlags & V3_FILE_SYNC)) rc = DataSync(fd);
  if (append && ::fcntl(fd, F_SETFL, fl) != 0 && rc == V3_OK) rc = V3_ERR_OTHER;
  return rc;
}

bool v3FileOnStorage(v3File* file) {
  if (file == nullptr) return true;
  // The file's extents, a piece at a time: any extent that is not a delayed
  // allocation (blocks not yet chosen, data only in memory) has storage.
  // A file system that cannot tell counts as having it.
  constexpr unsigned kExtents = 32;
  alignas(struct fiemap) unsigned char room[sizeof(struct fiemap) + kExtents * sizeof(struct fiemap_extent)];
  uint64_t start = 0;
  for (;;) {
    std::memset(room, 0, sizeof room);
    struct fiemap* map = reinterpret_cast<struct fiemap*>(room);
    map->fm_start = start;
    map->fm_length = ~uint64_t{0} - start;
    map->fm_flags = 0;  // FIEMAP_FLAG_SYNC would write the file back first
    map->fm_extent_count = kExtents;
    int r;
    do r = ::ioctl(Fd(file), FS_IOC_FIEMAP, map);
    while (r != 0 && errno == EINTR);
    if (r != 0) return true;
    if (map->fm_mapped_extents == 0) return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& e = map->fm_extents[i];
      if ((e.fe_flags & FIEMAP_EXTENT_DELALLOC) == 0) return true;
      if (e.fe_flags & FIEMAP_EXTENT_LAST) return false;
    }
    const struct fiemap_extent& last = map->fm_extents[map->fm_mapped_extents - 1];
    const uint64_t next = last.fe_logical + last.fe_length;
    if (next <= start) return true;  // no progress: take it as stored
    start = next;
  }
}

int v3FileTruncate(v3File* file, uint64_t newLength) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  if (newLength > kMaxOffset) return V3_ERR_SIZE;
  int rc = v3FileWipe(file, newLength);
  if (rc != V3_OK) return rc;
  int r;
  do r = ::ftruncate(Fd(file), static_cast<off_t>(newLength));
  while (r != 0 && errno == EINTR);
  if (r != 0) return V3_ERR_OTHER;
  file->length = newLength;
  return v3FileSeekRaw(file, newLength);
}

int v3FileOpen(v3File* file, const char* path, int flags, int lockMode) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  if (file->openState == 1) return V3_ERR_STATE;
  if (flags < 0 || flags >= 128 || lockMode < 0 || lockMode >= 4 ||
      ((lockMode & 1) && (flags & V3_FILE_WRITE)) || ((flags & V3_FILE_TRUNCATE) && !(flags & V3_FILE_WRITE)))
    return V3_ERR_FLAGS;
  char norm[V3_PATH_MAX];
  if (v3PathNormalise(norm, path) != V3_OK) return V3_ERR_PATH;

  std::memset(file->path, 0, sizeof file->path);
  std::memcpy(file->path, path, std::min<size_t>(std::strlen(path), V3_PATH_MAX - 1));
  file->openFlags = flags;
  file->lockMode = lockMode;

  if (flags & V3_FILE_EXISTS) {
    struct stat st;
    if (::stat(norm, &st) == 0) return V3_OK;
    return (errno == ENOENT || errno == ENOTDIR) ? V3_ERR_NOT_FOUND : V3_ERR_OTHER;
  }

  const bool rd = flags & V3_FILE_READ, wr = flags & V3_FILE_WRITE, ap = flags & V3_FILE_APPEND;
  int oflags;
  if (rd && (wr || ap))
    oflags = O_RDWR;
  else if (rd)
    oflags = O_RDONLY;
  else if (wr || ap)
    oflags = O_WRONLY;
  else
    return V3_ERR_FLAGS;
  oflags |= O_CLOEXEC;
  if (ap) oflags |= O_APPEND;
  if (flags & V3_FILE_CREATE) oflags |= O_CREAT;

  int fd = OpenRetry(norm, oflags, S_IRWXU);
  if (fd < 0) return OpenError(errno);
  file->descriptor = fd;

  int rc = V3_OK;
  if (lockMode != 0) rc = v3FileLockSet(file, lockMode);
  if (rc == V3_OK && (flags & V3_FILE_TRUNCATE)) rc = v3FileTruncate(file, 0);
  if (rc != V3_OK) {
    ::close(fd);
    file->descriptor = -1;
    return rc;
  }

  uint64_t length = 0, position = 0;
  if (v3FileLength(file, &length) != V3_OK) length = 0;
  if (v3FileTell(file, &position) != V3_OK) position = ap ? length : 0;
  file->length = length;
  file->position = position;
  file->openState = 1;
  return V3_OK;
}

int v3FileRead(void* buffer, uint64_t* bytesRead, v3File* file, uint64_t count) {
  if (buffer == nullptr || bytesRead == nullptr || file == nullptr) return V3_ERR_NULL;
  if (file->openState != 1) return V3_ERR_STATE;
  if (count > kMaxTransfer) return V3_ERR_SIZE;
  ssize_t n;
  do n = ::read(Fd(file), buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  if (n < 0) return TransferError(errno);
  *bytesRead = static_cast<uint64_t>(n);
  return V3_OK;
}

int v3FileWrite(v3File* file, uint64_t* bytesWritten, const void* data, uint64_t count) {
  if (file == nullptr || bytesWritten == nullptr || data == nullptr) return V3_ERR_NULL;
  if (file->openState != 1) return V3_ERR_STATE;
  uint64_t written = 0;
  int rc = v3FileWriteRaw(file, &written, data, count);
  if (rc == V3_OK && (file->openFlags & V3_FILE_SYNC)) rc = DataSync(Fd(file));
  if (rc != V3_OK) return rc;
  *bytesWritten = written;
  return V3_OK;
}

int v3FileSeek(v3File* file, uint64_t offset) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  if (file->openState != 1) return V3_ERR_STATE;
  if (file->openFlags & V3_FILE_APPEND) return V3_ERR_OTHER;
  return v3FileSeekRaw(file, offset);
}

int v3FileClose(v3File* file) {
  if (file == nullptr) return V3_ERR_NOT_FOUND;
  if (file->openState != 1) return V3_ERR_STATE;
  // The descriptor is released even when close reports an error, so the
  // handle is closed either way.
  int r = ::close(Fd(file));
  file->openState = 0;
  file->descriptor = -1;
  return r == 0 ? V3_OK : V3_ERR_NOT_FOUND;
}

int v3FileDelete(const char* path) {
  char norm[V3_PATH_MAX];
  if (v3PathNormalise(norm, path) != V3_OK) return V3_ERR_PATH;

  struct stat st;
  if (::lstat(norm, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return V3_OK;  // nothing there: deleted
    return V3_ERR_OTHER;
  }
  // Only a regular file with this single name is overwritten. A symbolic
  // link, a file with other names, a FIFO or a device only loses this name,
  // so nothing reached through it elsewhere gets zeroed.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    v3File file{};
    std::memcpy(file.path, path, std::strlen(path));
    file.openFlags = V3_FILE_WRITE;  // synchronised below where needed
    file.lockMode = 2;
    // No following of links and no blocking: the entry may have been
    // replaced since it was looked at.
    int fd = OpenRetry(norm, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) return V3_OK;
      if (errno != ELOOP && errno != ENXIO && errno != EISDIR) return OpenError(errno);
    } else {
      // The name goes first and the data is wiped only once it is gone: a
      // file whose name cannot be removed (a directory that has become
      // unwritable) keeps its data whole. The wipe goes through the open
      // descriptor, and only when this removal took the file's last name.
      if (::unlink(norm) != 0 && errno != ENOENT) {
        ::close(fd);
        return V3_ERR_OTHER;
      }
      file.descriptor = fd;
      struct stat fst;
      int rc = V3_OK;
      if (::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode) && fst.st_nlink == 0) {
        // The zeros are forced out to storage only where the data has
        // reached it. A file written moments ago and not yet written back
        // (the frame files) has no storage of its own yet: forcing its
        // zeros out would take blocks for them, write them and free them
        // again at the close, while its pages are simply dropped with the
        // last descriptor. Asked after the wipe, so that data written back
        // while the zeros went in is caught as well.
        rc = v3FileWipe(&file, 0);
        if (rc == V3_OK && v3FileOnStorage(&file)) rc = DataSync(fd);
      }
      ::close(fd);
      return rc;
    }
  }
  if (::unlink(norm) == 0 || errno == ENOENT) return V3_OK;
  return V3_ERR_OTHER;
}

int v3FileInfo(v3FileStatus* status, const char* path) {
  if (status == nullptr || path == nullptr) return V3_ERR_OTHER;
  char norm[V3_PATH_MAX];
  if (v3PathNormalise(norm, path) != V3_OK) return V3_ERR_PATH;
  struct stat st;
  if (::stat(norm, &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? V3_ERR_NOT_FOUND : V3_ERR_OTHER;

  v3FileStatus s{};
  s.length = static_cast<int64_t>(st.st_size);
  if (S_ISREG(st.st_mode))
    s.kind = V3_KIND_REGULAR;
  else if (S_ISDIR(st.st_mode))
    s.kind = V3_KIND_DIRECTORY;
  else if (S_ISCHR(st.st_mode))
    s.kind = V3_KIND_CHARDEV;
  else
    s.kind = V3_KIND_OTHER;
  if (st.st_mode & S_IRUSR) s.rights |= V3_RIGHT_READ;
  if (st.st_mode & S_IWUSR) s.rights |= V3_RIGHT_WRITE;
  if (st.st_mode & S_IXUSR) s.rights |= V3_RIGHT_EXEC;
  s.modified = FromSystemSeconds(static_cast<int64_t>(st.st_mtim.tv_sec));
  s.created = FromSystemSeconds(static_cast<int64_t>(st.st_ctim.tv_sec));
  s.accessed = FromSystemSeconds(static_cast<int64_t>(st.st_atim.tv_sec));
  *status = s;
  return V3_OK;
}

void v3LoadU32(uint32_t* value, const void* bytes) { Load(value, bytes); }
void v3LoadU16(uint16_t* value, const void* bytes) { Load(value, bytes); }
void v3LoadU64(uint64_t* value, const void* bytes) { Load(value, bytes); }
void v3SaveU32(void* bytes, uint32_t value) { Save(bytes, value); }
void v3SaveU16(void* bytes, uint16_t value) { Save(bytes, value); }
void v3SaveU64(void* bytes, uint64_t value) { Save(bytes, value); }
