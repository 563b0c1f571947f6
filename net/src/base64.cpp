#include "pp/net/base64.h"

#include <array>
#include <cstdint>

namespace pp::net {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

void base64EncodeAppend(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t pos = out.size();
  out.resize(pos + (n + 2) / 3 * 4);
  char* o = out.data() + pos;
  while (n >= 3) {
    const unsigned v = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
    p += 3;
    n -= 3;
    o += 4;
  }
  if (n == 2) {
    const unsigned v = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = '=';
  } else if (n == 1) {
    const unsigned v = unsigned{p[0]} << 16;
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = '=';
    o[3] = '=';
  }
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  base64EncodeAppend(bytes, out);
  return out;
}

std::vector<std::string> base64Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  if (bytes.empty()) {
    lines.emplace_back();
    return lines;
  }
  lines.reserve((bytes.size() + kBase64LineBytes - 1) / kBase64LineBytes);
  for (std::size_t at = 0; at < bytes.size(); at += kBase64LineBytes)
    lines.push_back(base64Encode(bytes.substr(at, kBase64LineBytes)));
  return lines;
}

std::string base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned group[4];
  int have = 0;
  auto flush = [&](int chars) {
    // chars sextets give chars-1 whole bytes (2 -> 1, 3 -> 2, 4 -> 3).
    const unsigned v = (group[0] << 18) | (chars > 1 ? group[1] << 12 : 0) | (chars > 2 ? group[2] << 6 : 0) |
                       (chars > 3 ? group[3] : 0);
    if (chars >= 2) out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (chars >= 3) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (chars >= 4) out.push_back(static_cast<char>(v & 0xFF));
  };
  for (char c : text) {
    if (c == '=') {
      // Padding ends the current group; a stray "=" before two characters
      // have come carries no byte.
      if (have >= 2) flush(have);
      have = 0;
      continue;
    }
    const int d = kDecode[static_cast<unsigned char>(c)];
    if (d < 0) continue;
    group[have++] = static_cast<unsigned>(d);
    if (have == 4) {
      flush(4);
      have = 0;
    }
  }
  if (have >= 2) flush(have);
  return out;
}

}  // namespace pp::net
