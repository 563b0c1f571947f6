// The reply fuzzers' corpus and every input that ever made them fail, run
// through the same entry points in the normal suite: each must end with
// the client gone and nothing left in the loop.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pp::net::fuzz {
int pop3Replies(const std::uint8_t* data, std::size_t size);
int smtpReplies(const std::uint8_t* data, std::size_t size);
}  // namespace pp::net::fuzz

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const std::string& kind) {
  std::vector<fs::path> out;
  for (const char* set : {"corpus", "regressions"}) {
    const fs::path dir = fs::path(PP_REPLY_FUZZ_DIR) / set / kind;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(e.path());
  }
  return out;
}

TEST(ReplyFuzzInputs, EveryKeptInputRunsToItsEnd) {
  struct Kind {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
  };
  for (const Kind& k : {Kind{"pop3", pp::net::fuzz::pop3Replies}, Kind{"smtp", pp::net::fuzz::smtpReplies}}) {
    const auto files = inputs(k.name);
    EXPECT_FALSE(files.empty()) << "no corpus for " << k.name;
    for (const auto& f : files) {
      SCOPED_TRACE(f.string());
      std::ifstream in(f, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(k.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
  }
}

}  // namespace
