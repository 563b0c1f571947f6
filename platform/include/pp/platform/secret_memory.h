#pragma once
// Keeping a password out of what outlives its use: a zeroing the compiler
// may not drop, and a guard that keeps the process from being dumped (core
// files, ptrace by another user's tools) while a password is held.

#include <cstddef>
#include <string>

namespace pp {

// Overwrites n bytes with zeros, also when nothing reads them afterwards.
void secureZero(void* data, std::size_t n);
// Zeros the whole buffer of `s` (its capacity, not only its length), then
// empties it.
void secureClear(std::string& s);

// While at least one exists, the process is not dumpable; when the last one
// goes, it is as it was before the first.
class NoCoreDumps {
 public:
  NoCoreDumps();
  ~NoCoreDumps();
  NoCoreDumps(const NoCoreDumps&) = delete;
  NoCoreDumps& operator=(const NoCoreDumps&) = delete;
  // Whether any guard is alive now.
  static bool active();
};

}  // namespace pp
