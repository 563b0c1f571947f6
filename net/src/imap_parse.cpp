#include "pp/net/imap_parse.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "pp/net/base64.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/text.h"

namespace pp::net {

std::size_t ImapWire::bytes() const {
  std::size_t n = 0;
  for (const auto& t : text) n += t.size();
  for (const auto& l : literals) n += l.size();
  return n;
}

// --- Reader ----------------------------------------------------------------

namespace {

// The size of the literal a line announces at its end ("{123}"), if it does.
// Sizes beyond 20 digits are reported as the largest number.
std::optional<std::uint64_t> announcedLiteral(std::string_view line) {
  if (line.size() < 3 || line.back() != '}') return std::nullopt;
  const std::size_t open = line.rfind('{');
  if (open == std::string_view::npos || open + 2 > line.size() - 1) return std::nullopt;
  const std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

void ImapResponseReader::reset() {
  buf_.clear();
  pos_ = scan_ = 0;
  cur_ = ImapWire{};
  midResponse_ = false;
  literalLeft_ = 0;
  fault_ = Fault::None;
  faultSize_ = 0;
}

void ImapResponseReader::failWith(Fault f, std::uint64_t size) {
  fault_ = f;
  faultSize_ = size;
  buf_.clear();
  pos_ = scan_ = 0;
  cur_ = ImapWire{};
  literalLeft_ = 0;
}

void ImapResponseReader::feed(std::string_view bytes) {
  if (fault_ != Fault::None) return;
  // What has been read goes, so the buffer holds one read and the response
  // being built.
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    scan_ -= std::min(scan_, pos_);
    pos_ = 0;
  }
  buf_.append(bytes);
}

std::optional<ImapWire> ImapResponseReader::next() {
  while (fault_ == Fault::None && pos_ < buf_.size()) {
    midResponse_ = true;
    if (literalLeft_ > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(literalLeft_, buf_.size() - pos_));
      cur_.literals.back().append(buf_, pos_, take);
      pos_ += take;
      scan_ = pos_;
      literalLeft_ -= take;
      if (literalLeft_ == 0) cur_.text.emplace_back();
      continue;
    }
    const std::size_t from = std::max(scan_, pos_);
    std::size_t lf = buf_.find("\r\n", from > pos_ ? from - 1 : from);
    std::string& text = cur_.text.back();
    if (lf == std::string::npos) {
      scan_ = buf_.size();
      if (text.size() + (buf_.size() - pos_) > limits_.line) failWith(Fault::LineTooLong, limits_.line);
      return std::nullopt;
    }
    if (text.size() + (lf - pos_) > limits_.line) {
      failWith(Fault::LineTooLong, limits_.line);
      return std::nullopt;
    }
    text.append(buf_, pos_, lf - pos_);
    pos_ = lf + 2;
    scan_ = pos_;
    if (const auto n = announcedLiteral(text)) {
      if (*n > limits_.literal) {
        failWith(Fault::LiteralTooLarge, *n);
        return std::nullopt;
      }
      if (cur_.bytes() + *n > limits_.response) {
        failWith(Fault::ResponseTooLarge, limits_.response);
        return std::nullopt;
      }
      cur_.literals.emplace_back();
      literalLeft_ = *n;
      if (*n == 0) cur_.text.emplace_back();
      continue;
    }
    if (cur_.bytes() > limits_.response) {
      failWith(Fault::ResponseTooLarge, limits_.response);
      return std::nullopt;
    }
    ImapWire done = std::move(cur_);
    cur_ = ImapWire{};
    midResponse_ = false;
    return done;
  }
  if (pos_ == buf_.size() && literalLeft_ == 0 && cur_.literals.empty() && cur_.text.back().empty())
    midResponse_ = false;
  return std::nullopt;
}

// --- Values ----------------------------------------------------------------

bool ImapValue::is(std::string_view name) const {
  if (type != Type::Atom || text.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (asciiLower(text[i]) != asciiLower(name[i])) return false;
  return true;
}

std::optional<std::uint64_t> ImapValue::number64() const {
  if (type != Type::Atom || text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<std::uint32_t> ImapValue::number() const {
  const auto n = number64();
  if (!n || *n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

bool ImapResponse::isStatus() const {
  return name == "OK" || name == "NO" || name == "BAD" || name == "BYE" || name == "PREAUTH";
}

// --- Parser ----------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 32;

// Walks the texts of a response, stepping over each literal where its
// "{n}" ends a text.
class Cursor {
 public:
  explicit Cursor(const ImapWire& w) : w_(w) {}

  bool atEnd() const { return seg_ + 1 >= w_.text.size() ? pos_ >= w_.text[seg_].size() : false; }
  // The next character of the current text, 0 at its end.
  char peek() const { return pos_ < w_.text[seg_].size() ? w_.text[seg_][pos_] : '\0'; }
  bool atTextEnd() const { return pos_ >= w_.text[seg_].size(); }
  void skip() { ++pos_; }
  bool eat(char c) {
    if (peek() != c || atTextEnd()) return false;
    ++pos_;
    return true;
  }
  bool eatSpaces() {
    const bool any = peek() == ' ';
    while (!atTextEnd() && peek() == ' ') ++pos_;
    return any;
  }
  // The rest of the current text (no literals are read).
  std::string rest() {
    std::string r = w_.text[seg_].substr(std::min(pos_, w_.text[seg_].size()));
    pos_ = w_.text[seg_].size();
    return r;
  }
  std::string_view restView() const {
    const std::string& t = w_.text[seg_];
    return std::string_view(t).substr(std::min(pos_, t.size()));
  }
  void advance(std::size_t n) { pos_ += n; }

  // A literal whose "{n}" starts here and ends the text: its bytes.
  std::optional<std::string> literal() {
    const std::string& t = w_.text[seg_];
    if (peek() != '{' || seg_ >= w_.literals.size() || t.back() != '}') return std::nullopt;
    if (t.find('}', pos_) != t.size() - 1) return std::nullopt;
    std::string bytes = w_.literals[seg_];
    ++seg_;
    pos_ = 0;
    return bytes;
  }

 private:
  const ImapWire& w_;
  std::size_t seg_ = 0;
  std::size_t pos_ = 0;
};

bool atomChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7f) return false;
  return std::strchr("(){\"%*]", c) == nullptr || c == '%' || c == '*';
}

bool parseValue(Cursor& c, ImapValue& out, int depth, std::string& why);

bool parseList(Cursor& c, ImapValue& out, int depth, std::string& why) {
  if (depth > kMaxDepth) {
    why = "lists nested too deep";
    return false;
  }
  c.skip();  // "("
  out.type = ImapValue::Type::List;
  for (;;) {
    c.eatSpaces();
    if (c.eat(')')) return true;
    if (c.atTextEnd() && c.peek() != '{') {
      why = "a list without its end";
      return false;
    }
    ImapValue item;
    if (!parseValue(c, item, depth + 1, why)) return false;
    out.items.push_back(std::move(item));
  }
}

bool parseQuoted(Cursor& c, ImapValue& out, std::string& why) {
  c.skip();  // '"'
  out.type = ImapValue::Type::String;
  for (;;) {
    if (c.atTextEnd()) {
      why = "a quoted string without its end";
      return false;
    }
    char ch = c.peek();
    c.skip();
    if (ch == '"') return true;
    if (ch == '\\') {
      if (c.atTextEnd()) continue;
      ch = c.peek();
      c.skip();
    }
    out.text += ch;
  }
}

bool parseValue(Cursor& c, ImapValue& out, int depth, std::string& why) {
  const char ch = c.peek();
  if (c.atTextEnd()) {
    why = "a value missing";
    return false;
  }
  if (ch == '(') return parseList(c, out, depth, why);
  if (ch == '"') return parseQuoted(c, out, why);
  if (ch == '{') {
    auto bytes = c.literal();
    if (!bytes) {
      why = "a literal out of place";
      return false;
    }
    out.type = ImapValue::Type::String;
    out.text = std::move(*bytes);
    return true;
  }
  // An atom; a "[...]" inside it (BODY[], BODY[HEADER.FIELDS (SUBJECT)])
  // belongs to it, blanks and parentheses included.
  out.type = ImapValue::Type::Atom;
  while (!c.atTextEnd()) {
    const char a = c.peek();
    if (a == '[') {
      int open = 0;
      while (!c.atTextEnd()) {
        const char b = c.peek();
        out.text += b;
        c.skip();
        if (b == '[') ++open;
        if (b == ']' && --open == 0) break;
      }
      continue;
    }
    if (!atomChar(a)) break;
    out.text += a;
    c.skip();
  }
  if (out.text.empty()) {
    why = std::string("no value starts with '") + ch + "'";
    return false;
  }
  if (out.is("NIL")) {
    out.type = ImapValue::Type::Nil;
    out.text.clear();
  }
  return true;
}

// The values up to the end of the response.
bool parseRest(Cursor& c, std::vector<ImapValue>& out, std::string& why) {
  for (;;) {
    c.eatSpaces();
    if (c.atTextEnd() && c.peek() != '{') return c.atEnd() || (why = "text after a literal", false);
    ImapValue v;
    if (!parseValue(c, v, 0, why)) return false;
    out.push_back(std::move(v));
  }
}

// resp-text: an optional "[CODE args]", then free text.
void parseRespText(Cursor& c, ImapResponse& r) {
  c.eatSpaces();
  std::string_view rest = c.restView();
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close != std::string_view::npos) {
      const std::string_view inside = rest.substr(1, close - 1);
      const std::size_t blank = inside.find(' ');
      r.code = asciiUpper(inside.substr(0, blank));
      if (blank != std::string_view::npos) {
        ImapWire args;
        args.text[0] = std::string(inside.substr(blank + 1));
        Cursor ac(args);
        std::string ignored;
        if (!parseRest(ac, r.codeArgs, ignored)) r.codeArgs.clear();
      }
      c.advance(close + 1);
      c.eatSpaces();
    }
  }
  r.text = c.rest();
}

}  // namespace

std::optional<ImapResponse> ImapParseResponse(const ImapWire& wire, std::string* why) {
  std::string reason;
  auto fail = [&](std::string text) -> std::optional<ImapResponse> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  Cursor c(wire);
  ImapResponse r;
  if (c.eat('+')) {
    r.kind = ImapResponse::Kind::Continuation;
    parseRespText(c, r);
    return r;
  }
  if (c.eat('*')) {
    r.kind = ImapResponse::Kind::Untagged;
  } else {
    r.kind = ImapResponse::Kind::Tagged;
    while (!c.atTextEnd() && atomChar(c.peek()) && c.peek() != '+') {
      r.tag += c.peek();
      c.skip();
    }
    if (r.tag.empty()) return fail("no tag");
  }
  if (!c.eatSpaces()) return fail("no blank after the tag");
  ImapValue first;
  if (!parseValue(c, first, 0, reason) || first.type != ImapValue::Type::Atom) return fail("no response name");
  if (const auto n = first.number(); n && r.kind == ImapResponse::Kind::Untagged) {
    r.number = n;
    c.eatSpaces();
    ImapValue name;
    if (!parseValue(c, name, 0, reason) || name.type != ImapValue::Type::Atom) return fail("no name after the number");
    r.name = asciiUpper(name.text);
  } else {
    r.name = asciiUpper(first.text);
  }
  if (r.isStatus()) {
    if (r.kind == ImapResponse::Kind::Tagged && r.name != "OK" && r.name != "NO" && r.name != "BAD")
      return fail("a tagged " + r.name);
    parseRespText(c, r);
    return r;
  }
  if (r.kind == ImapResponse::Kind::Tagged) return fail("a tagged response that is no status");
  if (!parseRest(c, r.data, reason)) return fail(reason);
  return r;
}

std::string ImapShown(const ImapWire& wire, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < wire.text.size() && out.size() < max; ++i) {
    for (char ch : wire.text[i]) out += (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ? '?' : ch;
    if (i < wire.literals.size()) out += " [" + std::to_string(wire.literals[i].size()) + " bytes] ";
  }
  if (out.size() > max) {
    // Not through the middle of a UTF-8 sequence.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

// --- Writers ---------------------------------------------------------------

namespace {

bool isAtom(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (!atomChar(ch) || ch == '%' || ch == '*' || ch == ']' || ch == '[') return false;
  return true;
}

// Fits between quotes: 7-bit, no CR, LF or NUL, not too long.
bool quotable(std::string_view s) {
  if (s.size() > 200) return false;
  for (char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (u == 0 || u == '\r' || u == '\n' || u >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool ImapIsFlag(std::string_view flag) {
  if (!flag.empty() && flag[0] == '\\') flag.remove_prefix(1);
  return isAtom(flag) && flag.find('\\') == std::string_view::npos;
}

ImapCommand ImapComposeCommand(std::string_view tag, const std::vector<ImapArg>& args, bool literalPlus) {
  ImapCommand cmd;
  std::string line(tag);
  cmd.shown = std::string(tag);
  for (const ImapArg& a : args) {
    line += ' ';
    cmd.shown += ' ';
    if (a.kind == ImapArg::Kind::Atom) {
      // Atoms here may carry lists and sets: "(\\Deleted)", "1:3,7", "BODY.PEEK[]".
      if (a.text.empty() || a.text.find_first_of(std::string_view("\r\n\0{\"", 5)) != std::string::npos)
        throw ImapException("Invalid IMAP command word: " + a.text);
      line += a.text;
      cmd.shown += a.text;
      continue;
    }
    if (a.text.find('\0') != std::string::npos) throw ImapException("A NUL cannot travel in an IMAP string");
    const std::string shownText = a.kind == ImapArg::Kind::Secret ? "********" : a.text;
    if (quotable(a.text)) {
      std::string q = "\"";
      for (char ch : a.text) {
        if (ch == '"' || ch == '\\') q += '\\';
        q += ch;
      }
      q += '"';
      line += q;
      cmd.shown += a.kind == ImapArg::Kind::Secret ? shownText : q;
      continue;
    }
    const std::string size = std::to_string(a.text.size());
    line += "{" + size + (literalPlus ? "+}\r\n" : "}\r\n");
    cmd.shown += "{" + size + "} " + (a.kind == ImapArg::Kind::Secret ? shownText : "[" + size + " bytes]");
    if (!literalPlus) {
      cmd.chunks.push_back(std::move(line));
      line.clear();
    }
    line += a.text;
  }
  line += "\r\n";
  cmd.chunks.push_back(std::move(line));
  return cmd;
}

std::string ImapSequenceSet(std::vector<std::uint32_t> uids) {
  if (uids.empty()) throw ImapException("No message named");
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (uids.front() == 0) throw ImapException("0 is no message number");
  std::string out;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (j > i) out += ":" + std::to_string(uids[j]);
    i = j + 1;
  }
  return out;
}

std::string ImapMailboxName(std::string_view utf8) {
  if (utf8.empty()) throw ImapException("An empty mailbox name");
  if (!isValidUtf8(utf8)) throw ImapException("A mailbox name that is no UTF-8");
  std::string out;
  std::string pending;  // UTF-16 big-endian bytes of the run not yet written
  auto flush = [&] {
    if (pending.empty()) return;
    std::string b = base64Encode(pending);
    while (!b.empty() && b.back() == '=') b.pop_back();
    std::replace(b.begin(), b.end(), '/', ',');
    out += "&" + b + "-";
    pending.clear();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto u = static_cast<unsigned char>(utf8[i]);
    if (u < 0x80) {
      if (u < 0x20 || u == 0x7f) throw ImapException("A control character in a mailbox name");
      flush();
      out += utf8[i] == '&' ? std::string("&-") : std::string(1, utf8[i]);
      ++i;
      continue;
    }
    const int len = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
    std::uint32_t cp = u & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    auto unit = [&](std::uint32_t v) {
      pending += static_cast<char>(v >> 8);
      pending += static_cast<char>(v & 0xFF);
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  flush();
  return out;
}

}  // namespace pp::net
