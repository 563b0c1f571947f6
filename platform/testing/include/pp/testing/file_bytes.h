#pragma once
// A whole file's bytes, read or written the plain way: what a test puts in
// place or looks at, beside the program's own file layer.

#include <fstream>
#include <iterator>
#include <string>

namespace pp::test {

// Empty when the file cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace pp::test
