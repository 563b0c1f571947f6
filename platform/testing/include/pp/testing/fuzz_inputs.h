#pragma once
// The inputs a fuzz target keeps: its corpus and every input that ever made
// it fail, as <root>/corpus/<kind>/ and <root>/regressions/<kind>/.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pp::test {

inline std::vector<std::filesystem::path> fuzzInputs(const std::string& root, const std::string& kind) {
  std::vector<std::filesystem::path> out;
  for (const char* set : {"corpus", "regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(root) / set / kind;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(e.path());
  }
  return out;
}

inline std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pp::test
