// libFuzzer entry: decodes arbitrary bytes as a mail, with every event bound
// so the handlers' paths run too, and reads the first bytes as the header
// values the receipt reads (addresses, parameters, encoded words). Built
// only with PP_FUZZ=ON and clang.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "pp/net/MimeDec.h"
#include "pp/net/mail_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pp::net::TMimeDecode d;
  std::size_t sum = 0;
  auto notify = [&](pp::net::TMimeDecode& m) { sum += m.PartType().size() + m.HeaderLineList().size(); };
  d.OnHeaderBegin = d.OnHeaderLine = d.OnHeaderEnd = notify;
  d.OnPartHeaderBegin = d.OnPartHeaderLine = d.OnPartHeaderEnd = notify;
  d.OnPartBegin = d.OnPartEnd = d.OnMessageEnd = notify;
  d.OnPartLine = [&](pp::net::TMimeDecode&, const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(p[i]);
  };
  d.OnInlineDecodeBegin = [&](pp::net::TMimeDecode&, const std::string& f) { sum += f.size(); };
  d.OnInlineDecodeLine = [&](pp::net::TMimeDecode&, const char* p, std::size_t n) {
    for (std::size_t i = 0; i <= n; ++i) sum += static_cast<unsigned char>(p[i]);
  };
  d.OnInlineDecodeEnd = d.OnInlineDecodeBegin;
  std::ostringstream out;
  d.OutputStream = &out;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  d.DecodeStream(in);

  const std::string_view head(reinterpret_cast<const char*>(data), size < 8192 ? size : 8192);
  if (auto list = pp::net::parseAddressList(head))
    for (const auto& m : *list) sum += m.address.size() + m.name.size();
  for (const auto& p : pp::net::parseMimeParameters(head)) sum += pp::net::parameterText(p).size();
  sum += pp::net::decodeEncodedWords(head).size();
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
