#include "pp/platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace pp {

namespace {
constexpr char kLinkText[] = "a symbolic link (not followed)";
constexpr char kNotRegularText[] = "not a regular file";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

FileResult failed(FileFailure why, std::string text) {
  FileResult r;
  r.failure = why;
  r.error = std::move(text);
  return r;
}

FileResult failedErrno(int e) {
  return failed(e == ENOENT ? FileFailure::Missing : FileFailure::Io, std::strerror(e));
}

// The file a write must replace: the target of a symbolic link, else path.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;  // dangling link: the rename replaces the link
  std::string r = real;
  std::free(real);
  return r;
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

// The folder refuses a new name or the rename (a sticky folder and the other
// player's file, a read-only folder), yet the file itself may be writable:
// write it where it is.
FileResult writeInPlace(const std::string& path, std::string_view bytes, const struct stat& old) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno == ELOOP ? failed(FileFailure::Link, kLinkText) : failedErrno(errno);
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return failedErrno(errno);
  // Swapped for something else since it was looked at: leave that alone.
  if (!S_ISREG(now.st_mode) || now.st_dev != old.st_dev || now.st_ino != old.st_ino)
    return failed(FileFailure::NotRegular, kNotRegularText);
  // Room first: a full disk or a quota must fail before any byte of the old
  // game is gone. Then the new bytes over the old ones, and the rest cut off.
  const auto size = static_cast<off_t>(bytes.size());
  if (size > now.st_size) {
    const int e = ::posix_fallocate(fd.get(), 0, size);
    if (e != 0 && e != EOPNOTSUPP && e != EINVAL) return failedErrno(e);
  }
  if (!writeAll(fd.get(), bytes) || ::ftruncate(fd.get(), size) != 0 || ::fsync(fd.get()) != 0)
    return failedErrno(errno);
  FileResult r;
  r.stamp = fileStamp(fd.get());
  if (::close(fd.release()) != 0) return failedErrno(errno);
  r.ok = true;
  return r;
}

bool renameRefused(int e) { return e == EACCES || e == EPERM; }
}  // namespace

FileResult readWholeFile(const std::string& path, std::size_t maxBytes, Links links) {
  const int follow = links == Links::Follow ? 0 : O_NOFOLLOW;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | follow));
  if (fd.get() < 0) {
    const int e = errno;
    struct stat st {};
    if (e != ENOENT && ::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode) && follow) return failed(FileFailure::Link, kLinkText);
      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return failed(FileFailure::NotRegular, kNotRegularText);
    }
    return failedErrno(e);
  }
  FileResult r;
  r.stamp = fileStamp(fd.get());
  if (!r.stamp.exists) return failed(FileFailure::NotRegular, kNotRegularText);
  if (r.stamp.size > std::int64_t(maxBytes)) return failed(FileFailure::TooLarge, "file too large");
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failedErrno(errno);
    }
    if (n == 0) break;
    r.bytes.append(buf.data(), std::size_t(n));
    if (r.bytes.size() > maxBytes) return failed(FileFailure::TooLarge, "file too large");
  }
  r.ok = true;
  return r;
}

namespace {
// A write up to its flush: the content in a temporary file beside its target,
// or the result when it ended early (failed, or rewritten in place).
struct Staged {
  std::string path, tmp;
  int fd = -1;
  bool hadOld = false;
  struct stat old {};
  std::optional<FileResult> done;
};

Staged stage(const std::string& pathIn, std::string_view bytes, const WriteOptions& options) {
  Staged s;
  auto end = [&](FileResult r) {
    s.done = std::move(r);
    return std::move(s);
  };
  if (pathIn.empty()) return end(failed(FileFailure::Io, "empty file name"));
  const std::string path = options.links == Links::Follow ? resolveTarget(pathIn) : pathIn;
  const std::string base = baseName(path);
  if (base.empty() || base == "." || base == "..") return end(failed(FileFailure::Io, "not a file name"));

  struct stat old {};
  bool hadOld = ::lstat(path.c_str(), &old) == 0;
  if (hadOld && S_ISLNK(old.st_mode)) {
    if (options.links != Links::Follow) return end(failed(FileFailure::Link, kLinkText));
    hadOld = false;  // a dangling link that is followed: the new file replaces it
  } else if (hadOld && S_ISDIR(old.st_mode)) {
    return end(failed(FileFailure::NotRegular, std::strerror(EISDIR)));
  } else if (hadOld && !S_ISREG(old.st_mode)) {
    return end(failed(FileFailure::NotRegular, kNotRegularText));
  }

  // Short: a name near the 255-byte limit must still leave room for it.
  std::string tmpl = dirOf(path) + "/.pp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    const int e = errno;
    if (hadOld && renameRefused(e)) return end(writeInPlace(path, bytes, old));
    return end(failedErrno(e));
  }
  const std::string tmp(name.data());
  auto failTmp = [&](int e) {
    ::unlink(tmp.c_str());
    return end(failedErrno(e));
  };

  // mkstemp makes 0600; a shared game file must stay readable by the others.
  mode_t mode;
  if (hadOld) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = mode_t(options.newFileMode) & 07777 & ~mask;
  }
  if (::fchmod(fd.get(), mode) != 0) return failTmp(errno);
  if (!writeAll(fd.get(), bytes)) return failTmp(errno);
  s.path = path;
  s.tmp = tmp;
  s.hadOld = hadOld;
  s.old = old;
  s.fd = fd.release();
  return s;
}

// After the flush: closes the temporary file and renames it into place.
FileResult commit(Staged& s, std::string_view bytes, int flushError) {
  Fd fd(s.fd);
  s.fd = -1;
  auto failTmp = [&](int e) {
    ::unlink(s.tmp.c_str());
    return failedErrno(e);
  };
  if (flushError != 0) return failTmp(flushError);
  FileResult r;
  r.stamp = fileStamp(fd.get());
  if (::close(fd.release()) != 0) return failTmp(errno);
  if (::rename(s.tmp.c_str(), s.path.c_str()) != 0) {
    const int e = errno;
    ::unlink(s.tmp.c_str());
    if (s.hadOld && renameRefused(e)) return writeInPlace(s.path, bytes, s.old);
    return failedErrno(e);
  }
  r.ok = true;
  return r;
}
}  // namespace

FileResult writeFileAtomic(const std::string& path, std::string_view bytes, const WriteOptions& options) {
  Staged s = stage(path, bytes, options);
  if (s.done) return std::move(*s.done);
  return commit(s, bytes, ::fdatasync(s.fd) != 0 ? errno : 0);
}

std::vector<FileResult> writeFilesAtomic(std::span<const FileWrite> files, const WriteOptions& options) {
  std::vector<FileResult> out(files.size());
  // In groups, so that a few thousand files do not hold a descriptor each.
  constexpr std::size_t kGroup = 128;
  for (std::size_t first = 0; first < files.size(); first += kGroup) {
    const std::size_t n = std::min(kGroup, files.size() - first);
    std::vector<Staged> staged;
    staged.reserve(n);
    for (std::size_t i = 0; i < n; ++i) staged.push_back(stage(files[first + i].path, files[first + i].bytes, options));
    // Write-back of every file started first, then each waited for: the
    // first wait's journal commit carries the others' new blocks too, so
    // the disk is waited for about once, not once per file.
    for (const Staged& s : staged)
      if (!s.done) ::sync_file_range(s.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    std::vector<int> flushError(n, 0);
    for (std::size_t i = 0; i < n; ++i)
      if (!staged[i].done && ::fdatasync(staged[i].fd) != 0) flushError[i] = errno;
    for (std::size_t i = 0; i < n; ++i)
      out[first + i] = staged[i].done ? std::move(*staged[i].done) : commit(staged[i], files[first + i].bytes, flushError[i]);
  }
  return out;
}

FileResult makePrivateFolders(const std::string& dir) {
  std::string acc;
  std::size_t i = 0;
  if (!dir.empty() && dir[0] == '/') {
    acc = "/";
    i = 1;
  }
  while (i <= dir.size()) {
    std::size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    if (j > i) {
      acc += dir.substr(i, j - i);
      struct stat st{};
      if (::stat(acc.c_str(), &st) != 0) {
        if (::mkdir(acc.c_str(), 0700) != 0 && errno != EEXIST) return failedErrno(errno);
      } else if (!S_ISDIR(st.st_mode)) {
        return failedErrno(ENOTDIR);
      }
      acc += "/";
    }
    i = j + 1;
  }
  FileResult r;
  r.ok = true;
  return r;
}

std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string siblingPath(const std::string& path, const std::string& bareName) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? bareName : path.substr(0, slash + 1) + bareName;
}

}  // namespace pp
