#include "pp/net/mail_header.h"

#include <algorithm>
#include <map>
#include <utility>

#include "pp/net/base64.h"
#include "pp/net/quoted_printable.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/text.h"

namespace pp::net {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isFws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


// Whether the header line is a field of that name (lower case), without
// allocating: headers of providers run to dozens of lines.
bool namesField(std::string_view line, std::string_view lowerName) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
  if (name.size() != lowerName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (asciiLower(name[i]) != lowerName[i]) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- header lines

void HeaderReader::add(std::string_view line) {
  if (ended_) return;
  if (line.empty()) {
    ended_ = true;
    return;
  }
  if (bytes_ + line.size() > maxBytes_) return;
  bytes_ += line.size();
  if (isBlank(line.front()) && !lines_.empty())
    lines_.back().append(line);  // a folded line goes on the one before
  else
    lines_.emplace_back(line);
}

std::optional<std::string> HeaderReader::first(std::string_view name) const {
  const std::string want = asciiLower(name);
  for (const std::string& line : lines_) {
    if (!namesField(line, want)) continue;
    std::string_view v = std::string_view(line).substr(line.find(':') + 1);
    while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
    return std::string(v);
  }
  return std::nullopt;
}

std::size_t HeaderReader::count(std::string_view name) const {
  const std::string want = asciiLower(name);
  return std::size_t(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return namesField(l, want); }));
}

HeaderReader readHeader(std::string_view mail, std::size_t maxBytes) {
  HeaderReader r(maxBytes);
  while (!mail.empty() && !r.ended()) {
    const std::size_t nl = mail.find('\n');
    std::string_view line = mail.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    r.add(line);
    if (nl == std::string_view::npos) break;
    mail.remove_prefix(nl + 1);
  }
  return r;
}

// ---------------------------------------------------------------- encoded words

std::optional<std::string> charsetToUtf8(std::string_view charset, std::string_view bytes) {
  const std::string cs = asciiLower(charset);
  if (cs == "utf-8" || cs == "utf8") return textAsUtf8(bytes);
  if (cs == "iso-8859-1" || cs == "iso-8859-15" || cs == "latin1" || cs == "windows-1252" || cs == "cp1252" ||
      cs == "us-ascii")
    return cp1252ToUtf8(bytes);
  return std::nullopt;
}

namespace {

// One encoded word at text[pos] ("=?cs?e?data?="): its UTF-8 and its end.
std::optional<std::pair<std::string, std::size_t>> encodedWord(std::string_view text, std::size_t pos) {
  if (text.compare(pos, 2, "=?") != 0) return std::nullopt;
  const std::size_t q1 = text.find('?', pos + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return std::nullopt;
  const std::size_t end = text.find("?=", q1 + 3);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view charset = text.substr(pos + 2, q1 - pos - 2);
  if (const std::size_t star = charset.find('*'); star != std::string_view::npos)
    charset = charset.substr(0, star);  // RFC 2231 language
  const char enc = text[q1 + 1];
  const std::string_view data = text.substr(q1 + 3, end - q1 - 3);
  if (data.find(' ') != std::string_view::npos) return std::nullopt;
  std::string bytes;
  if (enc == 'B' || enc == 'b')
    bytes = base64Decode(data);
  else if (enc == 'Q' || enc == 'q')
    bytes = decodeQEncoding(data);
  else
    return std::nullopt;
  std::optional<std::string> utf8 = charsetToUtf8(charset, bytes);
  if (!utf8) return std::nullopt;
  return std::make_pair(std::move(*utf8), end + 2);
}

}  // namespace

std::string decodeEncodedWords(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  bool lastWasWord = false;
  std::string pendingBlanks;
  while (i < text.size()) {
    if (auto w = encodedWord(text, i)) {
      if (!lastWasWord) out += pendingBlanks;  // blanks between two words go
      pendingBlanks.clear();
      out += w->first;
      i = w->second;
      lastWasWord = true;
      continue;
    }
    if (isBlank(text[i])) {
      pendingBlanks += text[i++];
      continue;
    }
    out += pendingBlanks;
    pendingBlanks.clear();
    lastWasWord = false;
    // Up to the next blank or "=?" as it stands.
    std::size_t j = i + 1;
    while (j < text.size() && !isBlank(text[j]) && text.compare(j, 2, "=?") != 0) ++j;
    out += textAsUtf8(text.substr(i, j - i));
    i = j;
  }
  out += pendingBlanks;
  return out;
}

// ---------------------------------------------------------------- address lists

namespace {

struct Token {
  enum Kind { Atom, Quoted, Literal, Special, End } kind = Atom;
  char special = 0;
  std::string text;          // atom, quoted content (unescaped), literal with brackets
  bool spaceBefore = false;  // blanks or a comment before it
};

struct Lexed {
  std::vector<Token> tokens;
  // Comments with the index of the token they stand before.
  std::vector<std::pair<std::size_t, std::string>> comments;
};

constexpr std::string_view kSpecials = "()<>[]:;@\\,.\"";

bool isAtext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 (RFC 6532), or Latin-1 as met
  if (c <= ' ' || c == 0x7F) return false;
  return kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

// Reads a quoted string, comment or domain literal from s[i] (at its
// opening character); returns the index after its end, npos when it has
// none. Quoted pairs are unescaped into `text`, except in literals.
std::size_t readDelimited(std::string_view s, std::size_t i, std::string& text) {
  const char open = s[i];
  const char close = open == '"' ? '"' : open == '(' ? ')' : ']';
  int depth = 1;
  if (open == '[') text += '[';
  for (++i; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && open != '[') {
      if (++i >= s.size()) return std::string_view::npos;
      text += s[i];
      continue;
    }
    if (open == '(' && c == '(') ++depth;
    if (c == close && --depth == 0) {
      if (open == '[') text += ']';
      return i + 1;
    }
    if (open == '[' && (c == '[' || c == '\\')) return std::string_view::npos;
    text += c;
  }
  return std::string_view::npos;
}

std::optional<Lexed> lex(std::string_view s) {
  Lexed out;
  out.tokens.reserve(16);
  bool space = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (isFws(c)) {
      space = true;
      ++i;
      continue;
    }
    if (c == '(') {
      std::string text;
      const std::size_t end = readDelimited(s, i, text);
      if (end == std::string_view::npos) return std::nullopt;
      out.comments.emplace_back(out.tokens.size(), std::move(text));
      space = true;
      i = end;
      continue;
    }
    Token t;
    t.kind = Token::Atom;
    t.spaceBefore = space;
    space = false;
    if (c == '"' || c == '[') {
      t.kind = c == '"' ? Token::Quoted : Token::Literal;
      const std::size_t end = readDelimited(s, i, t.text);
      if (end == std::string_view::npos) return std::nullopt;
      i = end;
    } else if (isAtext(u)) {
      const std::size_t b = i;
      while (i < s.size() && isAtext(static_cast<unsigned char>(s[i]))) ++i;
      t.text.assign(s.substr(b, i - b));
    } else if (c == '<' || c == '>' || c == ':' || c == ';' || c == '@' || c == ',' || c == '.') {
      t.kind = Token::Special;
      t.special = c;
      ++i;
    } else {
      return std::nullopt;  // a control character, "]", "\" outside quotes
    }
    out.tokens.push_back(std::move(t));
  }
  Token end;
  end.kind = Token::End;
  end.spaceBefore = space;
  out.tokens.push_back(end);
  return out;
}

class AddressParser {
 public:
  explicit AddressParser(Lexed l) : l_(std::move(l)) {}

  std::optional<std::vector<Mailbox>> list() {
    std::vector<Mailbox> out;
    for (;;) {
      if (at().kind == Token::End) return out;
      if (isSpecial(',')) {  // an empty entry
        ++i_;
        continue;
      }
      if (!address(out)) return std::nullopt;
      if (isSpecial(','))
        ++i_;
      else if (at().kind != Token::End)
        return std::nullopt;
    }
  }

 private:
  const Token& at() const { return l_.tokens[i_]; }
  bool isSpecial(char c) const { return at().kind == Token::Special && at().special == c; }
  static bool isWordLike(const Token& t) {
    return t.kind == Token::Atom || t.kind == Token::Quoted ||
           (t.kind == Token::Special && (t.special == '.' || t.special == '@'));
  }

  // The index of the first token from i_ on that is no part of a phrase or
  // an addr-spec.
  std::size_t scanPlain() const {
    std::size_t j = i_;
    while (isWordLike(l_.tokens[j]) || l_.tokens[j].kind == Token::Literal) ++j;
    return j;
  }

  bool address(std::vector<Mailbox>& out) {
    const std::size_t j = scanPlain();
    const Token& stop = l_.tokens[j];
    if (stop.kind == Token::Special && stop.special == ':') {
      // A group: its display name, then mailboxes up to ";".
      if (j == i_ || !onlyPhrase(i_, j)) return false;
      i_ = j + 1;
      for (;;) {
        if (isSpecial(';')) {
          ++i_;
          return true;
        }
        if (at().kind == Token::End) return true;  // ";" left off, as met
        if (isSpecial(',')) {
          ++i_;
          continue;
        }
        if (!mailbox(out)) return false;
        if (isSpecial(','))
          ++i_;
        else if (!isSpecial(';') && at().kind != Token::End)
          return false;
      }
    }
    return mailbox(out);
  }

  bool mailbox(std::vector<Mailbox>& out) {
    const std::size_t begin = i_;
    const std::size_t j = scanPlain();
    const Token& stop = l_.tokens[j];
    Mailbox m;
    if (stop.kind == Token::Special && stop.special == '<') {
      if (!onlyPhrase(begin, j)) return false;
      m.name = phrase(begin, j);
      std::size_t k = j + 1;
      if (l_.tokens[k].kind == Token::Special && l_.tokens[k].special == '@') {
        // A source route ("<@relay.example:addr>"): skipped.
        while (!(l_.tokens[k].kind == Token::Special && l_.tokens[k].special == ':')) {
          if (l_.tokens[k].kind == Token::End ||
              (l_.tokens[k].kind == Token::Special && l_.tokens[k].special == '>'))
            return false;
          ++k;
        }
        ++k;
      }
      std::size_t close = k;
      while (isWordLike(l_.tokens[close]) || l_.tokens[close].kind == Token::Literal) ++close;
      if (!(l_.tokens[close].kind == Token::Special && l_.tokens[close].special == '>')) return false;
      auto addr = addrSpec(k, close);
      if (!addr) return false;
      m.address = std::move(*addr);
      i_ = close + 1;
    } else {
      auto addr = addrSpec(begin, j);
      if (!addr) return false;
      m.address = std::move(*addr);
      i_ = j;
    }
    if (m.name.empty()) m.name = firstComment(begin, i_);
    out.push_back(std::move(m));
    return true;
  }

  bool onlyPhrase(std::size_t b, std::size_t e) const {
    for (std::size_t k = b; k < e; ++k)
      if (!isWordLike(l_.tokens[k])) return false;
    return true;
  }

  // The display name: the words as written, one blank where the mail had
  // blanks or a comment, encoded words decoded (inside quotes too, as mail
  // programs write them).
  std::string phrase(std::size_t b, std::size_t e) const {
    std::string s;
    for (std::size_t k = b; k < e; ++k) {
      const Token& t = l_.tokens[k];
      if (k > b && t.spaceBefore) s += ' ';
      if (t.kind == Token::Special)
        s += t.special;
      else
        s += t.text;
    }
    return decodeEncodedWords(s);
  }

  std::string firstComment(std::size_t b, std::size_t e) const {
    for (const auto& [at, text] : l_.comments)
      if (at >= b && at <= e) return decodeEncodedWords(trimmed(text));
    return {};
  }

  static bool isDotAtomText(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c == '.' || isAtext(static_cast<unsigned char>(c)); });
  }

  // local-part "@" domain from the tokens [b, e).
  std::optional<std::string> addrSpec(std::size_t b, std::size_t e) const {
    std::size_t at = e;
    for (std::size_t k = b; k < e; ++k) {
      const Token& t = l_.tokens[k];
      if (t.kind == Token::Special && t.special == '@') {
        if (at != e) return std::nullopt;  // two "@"
        at = k;
      }
    }
    if (at == e || at == b || at + 1 == e) return std::nullopt;
    // The local part: words and dots; dots doubled, leading or trailing
    // are met (some mobile providers hand such addresses out).
    std::string local;
    bool quoted = false, sawWord = false, lastWord = false;
    for (std::size_t k = b; k < at; ++k) {
      const Token& t = l_.tokens[k];
      if ((t.kind == Token::Atom || t.kind == Token::Quoted) && !lastWord) {
        quoted = quoted || t.kind == Token::Quoted;
        local += t.text;
        sawWord = lastWord = true;
      } else if (t.kind == Token::Special && t.special == '.') {
        local += '.';
        lastWord = false;
      } else {
        return std::nullopt;  // two words without a dot, or a literal
      }
    }
    if (!sawWord) return std::nullopt;
    if (quoted && !isDotAtomText(local)) {
      std::string q = "\"";
      for (char c : local) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
      }
      local = q + "\"";
    }
    // The domain: atoms between single dots, or one literal.
    std::string domain;
    if (at + 2 == e && l_.tokens[at + 1].kind == Token::Literal) {
      domain = l_.tokens[at + 1].text;
    } else {
      bool wantAtom = true;
      for (std::size_t k = at + 1; k < e; ++k) {
        const Token& t = l_.tokens[k];
        if (wantAtom && t.kind == Token::Atom) {
          domain += t.text;
        } else if (!wantAtom && t.kind == Token::Special && t.special == '.') {
          domain += '.';
        } else {
          return std::nullopt;
        }
        wantAtom = !wantAtom;
      }
      if (wantAtom) return std::nullopt;  // ends with a dot
    }
    return local + "@" + domain;
  }

  Lexed l_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::vector<Mailbox>> parseAddressList(std::string_view value) {
  std::optional<Lexed> l = lex(value);
  if (!l) return std::nullopt;
  return AddressParser(std::move(*l)).list();
}

// ---------------------------------------------------------------- MIME parameters

namespace {

// RFC 2231 sections: a name's parts by number, at most this many.
constexpr std::size_t kMaxSections = 1000;

std::string percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct RawParam {
  std::string name;  // as written, lower case
  std::string value;
  bool quoted = false;
};

std::vector<RawParam> rawParameters(std::string_view s) {
  std::vector<RawParam> out;
  std::size_t i = 0;
  auto skipCfws = [&] {
    while (i < s.size()) {
      if (isFws(s[i])) {
        ++i;
      } else if (s[i] == '(') {
        std::string ignored;
        const std::size_t end = readDelimited(s, i, ignored);
        i = end == std::string_view::npos ? s.size() : end;
      } else {
        break;
      }
    }
  };
  auto skipToSemicolon = [&] {
    while (i < s.size() && s[i] != ';') ++i;
  };
  while (i < s.size()) {
    skipCfws();
    if (i < s.size() && s[i] == ';') {
      ++i;
      continue;
    }
    if (i >= s.size()) break;
    const std::size_t nb = i;
    while (i < s.size() && s[i] != '=' && s[i] != ';' && s[i] != '(' && !isFws(s[i]) && s[i] != '"') ++i;
    RawParam p;
    p.name = asciiLower(s.substr(nb, i - nb));
    skipCfws();
    if (p.name.empty() || i >= s.size() || s[i] != '=') {
      if (i < s.size() && s[i] == '"') {
        std::string ignored;
        const std::size_t end = readDelimited(s, i, ignored);
        i = end == std::string_view::npos ? s.size() : end;
      }
      skipToSemicolon();
      continue;
    }
    ++i;
    skipCfws();
    if (i < s.size() && s[i] == '"') {
      p.quoted = true;
      const std::size_t end = readDelimited(s, i, p.value);
      i = end == std::string_view::npos ? s.size() : end;
      skipToSemicolon();
    } else {
      const std::size_t vb = i;
      skipToSemicolon();
      std::string_view v = s.substr(vb, i - vb);
      // A comment closing the value is no part of it.
      while (!v.empty() && isFws(v.back())) v.remove_suffix(1);
      if (!v.empty() && v.back() == ')') {
        const std::size_t open = v.rfind('(');
        if (open != std::string_view::npos && open > 0 && isFws(v[open - 1])) v = v.substr(0, open);
      }
      while (!v.empty() && isFws(v.back())) v.remove_suffix(1);
      p.value.assign(v);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// "charset'language'percent-encoded" as UTF-8.
std::string extendedValue(std::string_view v, bool withCharset, std::string& charset) {
  if (withCharset) {
    const std::size_t q1 = v.find('\'');
    const std::size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
    if (q2 != std::string_view::npos) {
      charset.assign(v.substr(0, q1));
      v = v.substr(q2 + 1);
    }
  }
  return percentDecoded(v);
}

}  // namespace

std::vector<MimeParameter> parseMimeParameters(std::string_view text) {
  struct Sections {
    std::map<std::size_t, std::pair<std::string, bool>> parts;  // number -> value, encoded
    std::optional<std::string> whole;                           // "name*=" value
  };
  std::vector<MimeParameter> plain;
  std::vector<std::pair<std::string, Sections>> extended;  // in the order they came
  auto sectionsOf = [&](const std::string& name) -> Sections& {
    for (auto& [n, s] : extended)
      if (n == name) return s;
    extended.emplace_back(name, Sections{});
    return extended.back().second;
  };
  for (RawParam& r : rawParameters(text)) {
    const std::size_t star = r.name.find('*');
    if (star == std::string::npos || star == 0) {
      const bool seen = std::any_of(plain.begin(), plain.end(), [&](const MimeParameter& p) { return p.name == r.name; });
      if (!seen) plain.push_back({r.name, std::move(r.value), r.quoted, false});
      continue;
    }
    const std::string base = r.name.substr(0, star);
    std::string_view rest = std::string_view(r.name).substr(star + 1);
    if (rest.empty()) {
      Sections& s = sectionsOf(base);
      if (!s.whole) s.whole = std::move(r.value);
      continue;
    }
    const bool encoded = rest.back() == '*';
    if (encoded) rest.remove_suffix(1);
    if (rest.empty() || rest.size() > 3 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::size_t number = std::stoul(std::string(rest));
    if (number >= kMaxSections || (rest.size() > 1 && rest.front() == '0')) continue;
    sectionsOf(base).parts.emplace(number, std::make_pair(std::move(r.value), encoded));
  }
  std::vector<MimeParameter> out;
  for (auto& [name, s] : extended) {
    std::string charset, bytes;
    bool any = false;
    if (s.whole) {
      bytes = extendedValue(*s.whole, true, charset);
      any = true;
    } else {
      // Sections from 0 on, up to the first one missing.
      for (std::size_t n = 0; s.parts.count(n) != 0; ++n) {
        const auto& [value, encoded] = s.parts[n];
        bytes += encoded ? extendedValue(value, n == 0, charset) : value;
        any = true;
      }
    }
    if (!any) continue;
    std::string utf8 = charsetToUtf8(charset.empty() ? "utf-8" : charset, bytes).value_or(textAsUtf8(bytes));
    out.push_back({name, std::move(utf8), false, true});
  }
  for (MimeParameter& p : plain)
    if (std::none_of(out.begin(), out.end(), [&](const MimeParameter& e) { return e.name == p.name; }))
      out.push_back(std::move(p));
  return out;
}

std::string parameterText(const MimeParameter& p) { return p.text ? p.value : decodeEncodedWords(p.value); }

}  // namespace pp::net
