// The settings fuzzer's corpus and every input that ever made it fail, run
// through the same entry point in the normal suite.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "pp/testing/fuzz_inputs.h"

namespace pp::fuzz {
int settingsText(const std::uint8_t* data, std::size_t size);
}

namespace {

TEST(SettingsFuzzInputs, EveryKeptInputReadsBackAsWritten) {
  const auto files = pp::test::fuzzInputs(PP_SETTINGS_FUZZ_DIR, "settings");
  EXPECT_FALSE(files.empty());
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    const std::string bytes = pp::test::fileBytes(f);
    EXPECT_EQ(pp::fuzz::settingsText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
