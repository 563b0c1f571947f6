// libFuzzer entry: arbitrary bytes read as a settings file. What the store
// writes of it must read back to the same keys and values and be written
// the same again. Built only with PP_FUZZ=ON and clang; the replay test runs
// the corpus and the kept crash inputs through the same function.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pp/platform/settings_store.h"

namespace pp::fuzz {

// 0 when the text round-trips; 1 when it does not.
int settingsText(const std::uint8_t* data, std::size_t size) {
  const SettingsStore::Keys keys = SettingsStore::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text = SettingsStore::serialise(keys);
  const SettingsStore::Keys again = SettingsStore::parse(text);
  return again == keys && SettingsStore::serialise(again) == text ? 0 : 1;
}

}  // namespace pp::fuzz

#ifndef PP_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (pp::fuzz::settingsText(data, size) != 0) std::abort();
  return 0;
}
#endif
