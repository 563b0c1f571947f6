#include "pp/platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pp {

namespace {
std::string errnoText(int e) { return std::strerror(e); }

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

std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a save must replace: the target of a symbolic link, else path.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;  // dangling link: the rename replaces the link
  std::string r = real;
  std::free(real);
  return r;
}
}  // namespace

FileResult readWholeFile(const std::string& path, std::size_t maxBytes) {
  FileResult r;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    r.error = errnoText(errno);
    return r;
  }
  r.stamp = fileStamp(fd.get());
  if (!r.stamp.exists) {
    r.error = "not a regular file";
    return r;
  }
  if (r.stamp.size > std::int64_t(maxBytes)) {
    r.error = "file too large";
    return r;
  }
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errnoText(errno);
      r.bytes.clear();
      return r;
    }
    if (n == 0) break;
    r.bytes.append(buf.data(), std::size_t(n));
    if (r.bytes.size() > maxBytes) {
      r.error = "file too large";
      r.bytes.clear();
      return r;
    }
  }
  r.ok = true;
  return r;
}

FileResult writeFileAtomic(const std::string& pathIn, std::string_view bytes, const WriteOptions& options) {
  FileResult r;
  auto fail = [&](const std::string& why) {
    r.error = why;
    return r;
  };
  if (pathIn.empty()) return fail("empty file name");
  const std::string path = resolveTarget(pathIn);
  const std::string base = baseOf(path);
  if (base.empty() || base == "." || base == "..") return fail("not a file name");

  struct stat old {};
  const bool hadOld = ::stat(path.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) return fail(errnoText(EISDIR));

  std::string tmpl = dirOf(path) + "/." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(errnoText(errno));
  const std::string tmp(name.data());
  auto failTmp = [&](int e) {
    ::unlink(tmp.c_str());
    return fail(errnoText(e));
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

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failTmp(errno);
    }
    p += n;
    left -= std::size_t(n);
  }
  if (::fdatasync(fd.get()) != 0) return failTmp(errno);
  const FileStamp stamp = fileStamp(fd.get());
  if (::close(fd.release()) != 0) return failTmp(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return failTmp(errno);
  r.ok = true;
  r.stamp = stamp;
  return r;
}

}  // namespace pp
