// libFuzzer entry: arbitrary bytes loaded as a game file, replayed through
// the board as a load does. What the board then saves must load back to the
// same game without a refused line. Built only with PP_FUZZ=ON and clang; the
// replay test runs the corpus and the kept crash inputs through the same
// function.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pp/game/fen.h"
#include "pp/files/game_files.h"
#include "pp/game/SchachGame.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"

namespace pp::files::fuzz {

// 0 when the replay held; 1 when the saved game did not load back the same.
int gameFileReplay(const std::uint8_t* data, std::size_t size) {
  static PollLoop loop;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HeadlessGame a(loop);
  a.files.replay(bytes, true);
  const std::string saved = a.files.fileBytes();

  HeadlessGame b(loop);
  b.files.replay(saved, true);
  const auto& sa = a.game.state();
  const auto& sb = b.game.state();
  const bool same = b.files.refusedLines().empty() && sa.ListBox1.items == sb.ListBox1.items &&
                    sa.ListBox2.items == sb.ListBox2.items && positionFen(sa) == positionFen(sb) &&
                    a.game.Label5.caption == b.game.Label5.caption &&
                    a.game.Label6.caption == b.game.Label6.caption && b.files.fileBytes() == saved;
  return same ? 0 : 1;
}

}  // namespace pp::files::fuzz

#ifndef PP_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (pp::files::fuzz::gameFileReplay(data, size) != 0) std::abort();
  return 0;
}
#endif
