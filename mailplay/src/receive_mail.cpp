#include "pp/mailplay/receive_mail.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "pp/files/file_io.h"
#include "pp/files/game_files.h"
#include "pp/files/game_text.h"
#include "pp/files/text.h"
#include "pp/net/base64.h"
#include "pp/net/MimeDec.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (isBlank(s[b]) || isControl(static_cast<unsigned char>(s[b])))) ++b;
  while (e > b && (isBlank(s[e - 1]) || isControl(static_cast<unsigned char>(s[e - 1])))) --e;
  return std::string(s.substr(b, e - b));
}

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && asciiLower(s.substr(s.size() - tail.size())) == asciiLower(tail);
}

// The field a header line names, lower case; empty for a line that is none.
std::string fieldName(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
  for (char c : name)
    if (isBlank(c) || isControl(static_cast<unsigned char>(c))) return {};
  return asciiLower(name);
}

MailHeader headerOf(const std::vector<std::string>& lines) {
  MailHeader h;
  for (const std::string& line : lines) {
    const std::string name = fieldName(line);
    std::optional<std::string>* slot = name == "from"      ? &h.from
                                       : name == "to"      ? &h.to
                                       : name == "subject" ? &h.subject
                                                           : nullptr;
    if (!slot || *slot) continue;  // each field once: the first one counts
    std::string_view v = std::string_view(line).substr(line.find(':') + 1);
    while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
    *slot = std::string(v);
  }
  return h;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One encoded word at text[pos] ("=?cs?e?data?="): its UTF-8 and its end.
std::optional<std::pair<std::string, std::size_t>> encodedWord(std::string_view text, std::size_t pos) {
  if (text.compare(pos, 2, "=?") != 0) return std::nullopt;
  const std::size_t q1 = text.find('?', pos + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return std::nullopt;
  const std::size_t end = text.find("?=", q1 + 3);
  if (end == std::string_view::npos) return std::nullopt;
  std::string charset = asciiLower(text.substr(pos + 2, q1 - pos - 2));
  if (const std::size_t star = charset.find('*'); star != std::string::npos) charset.resize(star);  // RFC 2231 language
  const char enc = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q1 + 1])));
  const std::string_view data = text.substr(q1 + 3, end - q1 - 3);
  if (data.find(' ') != std::string_view::npos) return std::nullopt;
  std::string bytes;
  if (enc == 'B') {
    bytes = net::base64Decode(data);
  } else if (enc == 'Q') {
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '_') {
        bytes += ' ';
      } else if (data[i] == '=' && i + 2 < data.size() + 0 && hexValue(data[i + 1]) >= 0 && hexValue(data[i + 2]) >= 0) {
        bytes += static_cast<char>(hexValue(data[i + 1]) * 16 + hexValue(data[i + 2]));
        i += 2;
      } else {
        bytes += data[i];
      }
    }
  } else {
    return std::nullopt;
  }
  std::string utf8;
  if (charset == "utf-8" || charset == "utf8")
    utf8 = textAsUtf8(bytes);
  else if (charset == "iso-8859-1" || charset == "iso-8859-15" || charset == "latin1" || charset == "windows-1252" ||
           charset == "cp1252" || charset == "us-ascii")
    utf8 = cp1252ToUtf8(bytes);
  else
    return std::nullopt;
  return std::make_pair(std::move(utf8), end + 2);
}

// The length of an invisible or direction-changing character at text[i]
// (a C1 control, soft hyphen, zero-width characters and marks,
// bidirectional embeddings, overrides and isolates, the byte order mark),
// 0 for any other: with them a stranger's address reads like the
// opponent's, and a C1 control steers a terminal.
std::size_t invisibleAt(std::string_view t, std::size_t i) {
  auto at = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
  if (controlAt(t, i) == 2 || (at(0) == 0xC2 && at(1) == 0xAD)) return 2;
  if (at(0) == 0xD8 && at(1) == 0x9C) return 2;
  if (at(0) == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x8B && at(2) <= 0x8F) || (at(2) >= 0xAA && at(2) <= 0xAE)))
    return 3;
  if (at(0) == 0xE2 && at(1) == 0x81 && at(2) >= 0xA0 && at(2) <= 0xAF) return 3;
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return 3;
  return 0;
}

// Control characters would break a one-line field or steer a terminal;
// they become blanks, the invisible ones too.
std::string fieldSafe(std::string_view in) {
  const auto unsafeAt = [](std::string_view t, std::size_t i) {
    const std::size_t n = invisibleAt(t, i);
    return n ? n : controlAt(t, i);
  };
  return trimmed(utf8Prefix(replaceWhere(in, unsafeAt, ' '), 255));
}

std::string withoutComments(std::string_view s) {
  std::string out;
  int depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0) out += c;
  }
  return out;
}

}  // namespace

void HeaderCollector::add(std::string_view line) {
  if (ended_) return;
  if (line.empty()) {
    ended_ = true;
    return;
  }
  if (bytes_ + line.size() > kMaxHeaderBytes) return;
  bytes_ += line.size();
  if (isBlank(line.front()) && !lines_.empty())
    lines_.back().append(line);  // a folded line goes on the one before
  else
    lines_.emplace_back(line);
}

MailHeader HeaderCollector::header() const { return headerOf(lines_); }

MailHeader parseHeader(std::string_view mail) {
  HeaderCollector c;
  while (!mail.empty() && !c.ended()) {
    std::size_t nl = mail.find('\n');
    std::string_view line = mail.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    c.add(line);
    if (nl == std::string_view::npos) break;
    mail.remove_prefix(nl + 1);
  }
  return c.header();
}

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
    // Copy up to the next blank or "=?" as it stands.
    std::size_t j = i + 1;
    while (j < text.size() && !isBlank(text[j]) && text.compare(j, 2, "=?") != 0) ++j;
    out += textAsUtf8(text.substr(i, j - i));
    i = j;
  }
  out += pendingBlanks;
  return out;
}

Mailbox parseMailbox(std::string_view value) {
  Mailbox m;
  std::string_view namePart;
  const std::size_t lt = value.find('<');
  const std::size_t gt = lt == std::string_view::npos ? std::string_view::npos : value.find('>', lt);
  if (gt != std::string_view::npos) {
    m.address = trimmed(value.substr(lt + 1, gt - lt - 1));
    namePart = value.substr(0, lt);
  } else {
    std::string v = withoutComments(value);
    if (const std::size_t comma = v.find(','); comma != std::string::npos) v.resize(comma);
    m.address = trimmed(v);
  }
  const std::size_t q1 = namePart.find('"');
  if (q1 != std::string_view::npos) {
    const std::size_t q2 = namePart.find('"', q1 + 1);
    std::string quoted(namePart.substr(q1 + 1, q2 == std::string_view::npos ? std::string_view::npos : q2 - q1 - 1));
    std::string unescaped;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
      unescaped += quoted[i];
    }
    m.name = fieldSafe(decodeEncodedWords(unescaped));
  } else {
    m.name = fieldSafe(decodeEncodedWords(trimmed(withoutComments(namePart))));
  }
  if (m.name.empty()) {
    // The older form "address (Full Name)": the comment names the sender.
    const std::size_t open = value.find('(');
    const std::size_t close = open == std::string_view::npos ? open : value.find(')', open);
    if (close != std::string_view::npos) m.name = fieldSafe(decodeEncodedWords(value.substr(open + 1, close - open - 1)));
  }
  return m;
}

std::optional<std::string> senderFileBase(std::string_view address) {
  if (address.empty() || address.size() > 200) return std::nullopt;
  if (std::count(address.begin(), address.end(), '@') != 1) return std::nullopt;
  if (address.front() == '.' || address.front() == '-' || address.front() == '@' || address.back() == '@')
    return std::nullopt;
  for (char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (isControl(c) || c == ' ' || c == '/' || c == '\\' || c == '<' || c == '>' || c == '"' || c == '*' ||
        c == '?' || c == '|' || c == ':' || c == ',' || c == ';')
      return std::nullopt;
  }
  if (!isValidUtf8(address)) return std::nullopt;
  for (std::size_t i = 0; i < address.size(); ++i)
    if (invisibleAt(address, i)) return std::nullopt;
  return std::string(address);
}

std::string idFileNamePart(std::string_view id) {
  if (id.empty() || id.size() > 200) return {};
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '+' || c == '=' || c == '@') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // "." and ".." name folders, not files.
  if (out.find_first_not_of('.') == std::string::npos) {
    std::string escaped;
    for (std::size_t i = 0; i < out.size(); ++i) escaped += "%2E";
    out = escaped;
  }
  return out;
}

std::optional<std::string> moveTextOf(std::string_view subject) {
  const std::size_t at = subject.find(kReceiveMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(subject.substr(at + kReceiveMarker.size()));
}

std::string_view verdictReason(MailVerdict v) {
  switch (v) {
    case MailVerdict::Chess: return "a move mail";
    case MailVerdict::NoMarker: return "no move marker in the subject";
    case MailVerdict::NoHeader: return "no mail header";
    case MailVerdict::UnsafeSender: return "the sender address cannot name a file";
    case MailVerdict::TooLarge: return "larger than 1 MiB";
    case MailVerdict::NoGameAttachment: return "no game file attached";
    case MailVerdict::BrokenGameFile: return "the attachment is no readable game file";
  }
  return "unknown";
}

HeaderVerdict judgeHeader(const MailHeader& h) {
  HeaderVerdict v;
  if (!h.from && !h.to && !h.subject) return v;
  if (h.from) {
    Mailbox m = parseMailbox(*h.from);
    v.sender = std::move(m.address);
    v.name = std::move(m.name);
  }
  // The recipient may become the player's own address: only a plain one.
  if (h.to) {
    std::string to = parseMailbox(*h.to).address;
    if (senderFileBase(to)) v.recipient = std::move(to);
  }
  if (auto base = senderFileBase(v.sender))
    v.fileBase = *base;
  else
    v.sender = fieldSafe(v.sender);  // still shown to the player: one harmless line
  std::optional<std::string> move = h.subject ? moveTextOf(decodeEncodedWords(*h.subject)) : std::nullopt;
  if (!move) {
    v.verdict = MailVerdict::NoMarker;
    return v;
  }
  v.moveText = fieldSafe(*move);
  if (!v.moveText.empty()) v.moveText.insert(0, " ");  // as written after the marker
  v.verdict = v.fileBase.empty() ? MailVerdict::UnsafeSender : MailVerdict::Chess;
  return v;
}

namespace {

// The decoded text of every part, line by line, as the receive log has
// always kept it: "Part: n" before each part; the text before the first part
// and the first part unchanged in chunks of 254 bytes, later parts split at
// their line ends.
class TextCollector {
 public:
  explicit TextCollector(net::TMimeDecode& d) {
    d.OnHeaderBegin = [this](net::TMimeDecode&) { partCount_ = 0; };
    d.OnPartHeaderBegin = [this](net::TMimeDecode&) { ++partCount_; };
    d.OnPartHeaderEnd = [this](net::TMimeDecode& m) {
      const bool isGame = endsWithNoCase(m.PartAttachmentName(), ".kvz") || endsWithNoCase(m.PartTypeName(), ".kvz");
      inGame_ = isGame && ++games_ == 1;
    };
    d.OnPartBegin = [this](net::TMimeDecode&) {
      buf_.clear();
      add("Part: " + std::to_string(partCount_));
    };
    d.OnPartLine = [this](net::TMimeDecode&, const char* data, std::size_t len) {
      if (inGame_ && game_.size() + len <= files::kMaxFileSize + 1) game_.append(data, len);
      for (std::size_t i = 0; i < len; ++i) {
        const char c = data[i];
        if (partCount_ > 1 && c == '\r') continue;
        if (partCount_ > 1 && c == '\n') {
          flush();
          continue;
        }
        buf_ += c;
        if (buf_.size() >= 254) flush();
      }
    };
    d.OnPartEnd = [this](net::TMimeDecode&) {
      if (!buf_.empty()) flush();
      inGame_ = false;
    };
  }
  std::string text() const { return text_; }
  std::string game() const { return game_; }
  int games() const { return games_; }

 private:
  void flush() {
    // The log kept zero-terminated texts: a zero byte ends the line there.
    add(buf_.substr(0, buf_.find('\0')));
    buf_.clear();
  }
  void add(const std::string& line) {
    if (text_.size() < 4 * kMaxChessMailSize) text_ += line + "\r\n";
  }

  int partCount_ = 0;
  std::string buf_;
  std::string text_;
  std::string game_;
  int games_ = 0;
  bool inGame_ = false;
};

// Every line a load would take: a game with a line the board refuses would
// be loaded in part, written over the player's own game file and deleted
// from the server.
bool replaysWhole(const std::string& gameFile, bool checkMoves) {
  files::HeadlessGame h;
  h.game.Zugeprfen1.checked = checkMoves;
  h.files.replay(gameFile, false);
  return h.files.refusedLines().empty();
}

}  // namespace

DecodedMail decodeMail(std::string_view mail, bool checkMoves) {
  DecodedMail out;
  out.head = judgeHeader(parseHeader(mail));
  if (mail.size() > kMaxChessMailSize && out.head.verdict == MailVerdict::Chess) {
    out.head.verdict = MailVerdict::TooLarge;
    return out;
  }
  if (out.head.verdict != MailVerdict::Chess) return out;
  net::TMimeDecode decoder;
  TextCollector collect(decoder);
  std::istringstream in{std::string(mail)};
  decoder.DecodeStream(in);
  out.text = collect.text();
  out.gameAttachments = collect.games();
  if (out.gameAttachments == 0) {
    out.head.verdict = MailVerdict::NoGameAttachment;
  } else if (!looksLikeGameFile(collect.game()) || !replaysWhole(collect.game(), checkMoves)) {
    out.head.verdict = MailVerdict::BrokenGameFile;
  } else {
    out.gameFile = collect.game();
  }
  return out;
}

bool looksLikeGameFile(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > files::kMaxFileSize) return false;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (isControl(c) && c != '\r' && c != '\n' && c != '\t') return false;
  }
  bool sawEnd = false;  // the clock or rotation lines that every saved game ends with
  for (const std::string& line : files::splitLines(bytes)) {
    if (line.empty()) continue;
    if (line.rfind("Zeit ", 0) == 0 || line.rfind("Invers:", 0) == 0) {
      sawEnd = true;
      continue;
    }
    auto sq = files::readMoveLine(line);
    auto onBoard = [](char file, char rank) { return file >= 'A' && file <= 'H' && rank >= '1' && rank <= '8'; };
    if (!sq || !onBoard(sq->fromFile, sq->fromRank) || !onBoard(sq->toFile, sq->toRank)) return false;
  }
  return sawEnd;
}

}  // namespace pp::mailplay
