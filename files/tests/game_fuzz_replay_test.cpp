// The game-file fuzzer's corpus and every input that ever made it fail, run
// through the same entry point in the normal suite.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "pp/testing/fuzz_inputs.h"

namespace pp::files::fuzz {
int gameFileReplay(const std::uint8_t* data, std::size_t size);
}

namespace {

TEST(GameFileFuzzInputs, EveryKeptInputLoadsAndSavesBackTheSameGame) {
  pp::test::replayFuzzInputs(PP_GAME_FUZZ_DIR, "game", pp::files::fuzz::gameFileReplay);
}

}  // namespace
