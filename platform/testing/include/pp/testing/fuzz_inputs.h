#pragma once
// The inputs a fuzz target keeps: its corpus and every input that ever made
// it fail, as <root>/corpus/<kind>/ and <root>/regressions/<kind>/.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pp/testing/file_bytes.h"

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

// A fuzz target's entry point; it returns 0 for an input it handled.
using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

// Runs every kept input of `kind` through the entry point the fuzzer runs,
// so the normal suite finds again what the fuzzer once found. An empty set
// fails too: a moved folder must not pass unnoticed.
inline void replayFuzzInputs(const std::string& root, const std::string& kind, FuzzEntry entry) {
  const auto files = fuzzInputs(root, kind);
  EXPECT_FALSE(files.empty()) << "no corpus for " << kind;
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    const std::string bytes = readFile(f.string());
    EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace pp::test
