#include "pp/net/base64.h"

#include <array>
#include <cstdint>

namespace pp::net {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr unsigned char kPad = 0x40;
constexpr unsigned char kForeign = 0x80;

// Letters 0-63, "=" kPad, everything else kForeign: four lookups or'ed
// together tell at once whether a whole group is plain letters.
constexpr std::array<unsigned char, 256> makeDecodeTable() {
  std::array<unsigned char, 256> t{};
  for (auto& v : t) v = kForeign;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  t['='] = kPad;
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
  std::string out(Base64Decoder::room(text.size()), '\0');
  Base64Decoder d;
  std::size_t n = d.decode(text, out.data());
  n += d.finish(out.data() + n);
  out.resize(n);
  return out;
}

namespace {

// The whole bytes of `have` characters' bits (2 -> 1, 3 -> 2, 4 -> 3).
inline char* emitGroup(unsigned bits, int have, char* o) {
  if (have == 4) {
    o[0] = static_cast<char>(bits >> 16);
    o[1] = static_cast<char>(bits >> 8);
    o[2] = static_cast<char>(bits);
    return o + 3;
  }
  if (have == 3) {
    o[0] = static_cast<char>(bits >> 10);
    o[1] = static_cast<char>(bits >> 2);
    return o + 2;
  }
  if (have == 2) {
    o[0] = static_cast<char>(bits >> 4);
    return o + 1;
  }
  return o;
}

}  // namespace

std::size_t Base64Decoder::decode(std::string_view piece, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const auto* e = p + piece.size();
  char* o = out;
  while (p < e) {
    if (have_ == 0) {
      // Whole groups of letters, the common case, four at a time.
      while (e - p >= 4) {
        const unsigned a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]], d = kDecode[p[3]];
        if ((a | b | c | d) >= kPad) break;
        o = emitGroup((a << 18) | (b << 12) | (c << 6) | d, 4, o);
        p += 4;
      }
      if (p == e) break;
    }
    const unsigned v = kDecode[*p++];
    if (v < kPad) {
      bits_ = (bits_ << 6) | v;
      if (++have_ == 4) {
        o = emitGroup(bits_, 4, o);
        bits_ = 0;
        have_ = 0;
      }
    } else if (v == kPad) {
      o = emitGroup(bits_, have_, o);
      bits_ = 0;
      have_ = 0;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t Base64Decoder::finish(char* out) {
  const char* end = emitGroup(bits_, have_, out);
  reset();
  return static_cast<std::size_t>(end - out);
}

}  // namespace pp::net
