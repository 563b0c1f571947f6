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
  pp::test::replayFuzzInputs(PP_SETTINGS_FUZZ_DIR, "settings", pp::fuzz::settingsText);
}

}  // namespace
