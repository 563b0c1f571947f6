#pragma once
// Times and identity of a file on disk.
//
// dosFileTime() is the coarse value the program has always kept: the last
// write in local time as a DOS date-time (2-second steps), -1 for a missing
// file or a directory. It cannot tell two writes within one step apart, so
// change detection uses FileStamp, which compares the full-resolution write
// time together with size and file identity (a file renamed into place has a
// new inode even when time and size agree).

#include <cstdint>
#include <string>

namespace pp {

struct FileStamp {
  bool exists = false;  // a regular file (not a directory)
  std::int64_t mtimeNs = 0;
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Stamp of the file at path; exists=false when it is missing or a directory.
FileStamp fileStamp(const std::string& path);
// Stamp of an open descriptor, for the file actually read.
FileStamp fileStamp(int fd);

// The DOS date-time of a stamp's write time in local time: date in the high
// 16 bits, time in the low 16 bits, seconds halved; -1 when !exists. Times
// before 1980 or after 2107 are clamped to the representable range.
double dosFileTime(const FileStamp& stamp);
double dosFileTime(const std::string& path);

}  // namespace pp
