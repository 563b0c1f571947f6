#include "pp/platform/file_time.h"

#include <sys/stat.h>

#include <ctime>

namespace pp {

namespace {
FileStamp fromStat(const struct stat& st) {
  FileStamp s;
  if (!S_ISREG(st.st_mode)) return s;
  s.exists = true;
  s.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.size = st.st_size;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  return s;
}
}  // namespace

FileStamp fileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return fromStat(st);
}

FileStamp fileStamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return fromStat(st);
}

double dosFileTime(const FileStamp& stamp) {
  if (!stamp.exists) return -1;
  std::int64_t secs = stamp.mtimeNs / 1'000'000'000;
  if (stamp.mtimeNs < 0 && stamp.mtimeNs % 1'000'000'000 != 0) --secs;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return -1;
  int year = tm.tm_year + 1900;
  unsigned date, time;
  if (year < 1980) {
    date = (1u << 5) | 1u;  // 1980-01-01 00:00:00
    time = 0;
  } else if (year > 2107) {
    date = (127u << 9) | (12u << 5) | 31u;
    time = (23u << 11) | (59u << 5) | 29u;
  } else {
    date = (unsigned(year - 1980) << 9) | (unsigned(tm.tm_mon + 1) << 5) | unsigned(tm.tm_mday);
    // A leap second (60) stays in the last step of the minute.
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    time = (unsigned(tm.tm_hour) << 11) | (unsigned(tm.tm_min) << 5) | unsigned(sec / 2);
  }
  return double((std::uint32_t(date) << 16) | time);
}

double dosFileTime(const std::string& path) { return dosFileTime(fileStamp(path)); }

}  // namespace pp
