// Hostile mails as a receipt reads them: whatever the bytes, the verdict
// holds what it promises. A move mail names a bare file and carries a game
// file; names from mail data never name a folder or a path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pp/mailplay/receive_mail.h"

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

bool hasControl(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pp::mailplay;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const DecodedMail d = decodeMail(in);
  const HeaderVerdict& h = d.head;
  if (h.verdict == MailVerdict::Chess) {
    require(looksLikeGameFile(d.gameFile));
    require(d.gameAttachments >= 1);
  }
  if (!h.fileBase.empty()) {
    require(senderFileBase(h.fileBase).value_or("") == h.fileBase);
    require(h.fileBase.find('/') == std::string::npos && h.fileBase.front() != '.');
  }
  require(!hasControl(h.name) && !hasControl(h.moveText));

  const std::string_view head = in.substr(0, 4096);
  const Mailbox m = parseMailbox(head);
  require(!hasControl(m.name));
  (void)decodeEncodedWords(head);

  const std::string id = idFileNamePart(in.substr(0, 256));
  require(id.find('/') == std::string::npos && id != "." && id != "..");
  return 0;
}
