#pragma once
// The result file a test program leaves for the test that started it: one
// "key: value" per line.

#include <fstream>
#include <map>
#include <string>

namespace pp::test {

// The value keeps what follows the first colon; a later line with the same
// key wins.
inline std::map<std::string, std::string> readResult(const std::string& path) {
  std::map<std::string, std::string> r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto c = line.find(':');
    if (c != std::string::npos) r[line.substr(0, c)] = line.substr(c + 1);
  }
  return r;
}

}  // namespace pp::test
