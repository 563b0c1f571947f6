#include "pp/mailplay/receive_mail.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "pp/files/file_io.h"
#include "pp/files/game_files.h"
#include "pp/files/game_text.h"
#include "pp/files/text.h"
#include "pp/net/MimeDec.h"
#include "pp/net/mail_header.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && asciiLower(s.substr(s.size() - tail.size())) == asciiLower(tail);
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

// What the player is shown of a From the address grammar cannot read: the
// text in its first "<" ">" (or all of it) and the words before that as the
// name. Only shown, never trusted: such a mail names no sender.
Mailbox shownOnly(std::string_view value) {
  Mailbox m;
  const std::size_t lt = value.find('<');
  const std::size_t gt = lt == std::string_view::npos ? lt : value.find('>', lt);
  if (gt == std::string_view::npos) {
    m.address = fieldSafe(value);
    return m;
  }
  m.address = fieldSafe(value.substr(lt + 1, gt - lt - 1));
  std::string name = trimmed(value.substr(0, lt));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  m.name = fieldSafe(net::decodeEncodedWords(name));
  return m;
}

}  // namespace

void HeaderCollector::add(std::string_view line) { reader_.add(line); }

MailHeader HeaderCollector::header() const {
  return MailHeader{reader_.first("from"), reader_.first("to"), reader_.first("subject"), reader_.count("from") > 1};
}

MailHeader parseHeader(std::string_view mail) {
  const net::HeaderReader r = net::readHeader(mail, kMaxHeaderBytes);
  return MailHeader{r.first("from"), r.first("to"), r.first("subject"), r.count("from") > 1};
}

std::string decodeEncodedWords(std::string_view text) { return net::decodeEncodedWords(text); }

Mailbox parseMailbox(std::string_view value) {
  const auto list = net::parseAddressList(value);
  if (!list || list->empty()) return {};
  return Mailbox{list->front().address, fieldSafe(list->front().name)};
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
  std::string out;
  for (char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '+' || c == '=' || c == '@') {
      out += ch;
    } else {
      out += '%';
      appendHexByte(out, c, true);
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
  bool unreadableFrom = false;
  if (!h.from && !h.to && !h.subject) return v;
  if (h.from) {
    // Only a From that is one mailbox by the grammar names the sender: with
    // several, or none, or one the grammar does not read, the mail has no
    // sender to trust, and the text is only shown.
    const auto list = net::parseAddressList(*h.from);
    if (list && list->size() == 1 && !h.severalFrom) {
      v.sender = list->front().address;
      v.name = fieldSafe(list->front().name);
    } else {
      unreadableFrom = true;
      if (list && list->size() == 1) {
        v.sender = list->front().address;
        v.name = fieldSafe(list->front().name);
      } else if (list) {
        v.sender = fieldSafe(*h.from);
      } else {
        Mailbox shown = shownOnly(*h.from);
        v.sender = std::move(shown.address);
        v.name = std::move(shown.name);
      }
    }
  }
  // The recipient may become the player's own address: only a plain one.
  if (h.to) {
    std::string to = parseMailbox(*h.to).address;  // the first of a list
    if (senderFileBase(to)) v.recipient = std::move(to);
  }
  if (auto base = senderFileBase(v.sender); base && !unreadableFrom)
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
    // A mail of one part may be the game file itself.
    d.OnHeaderEnd = [this](net::TMimeDecode& m) {
      if (m.Boundary().empty()) takeIfGame(m.MsgAttachmentName(), m.MsgTypeName());
    };
    d.OnPartHeaderEnd = [this](net::TMimeDecode& m) { takeIfGame(m.PartAttachmentName(), m.PartTypeName()); };
    d.OnPartBegin = [this](net::TMimeDecode&) {
      buf_.clear();
      add("Part: " + std::to_string(partCount_));
    };
    d.OnPartLine = [this](net::TMimeDecode&, const char* data, std::size_t len) {
      if (inGame_) {
        if (game_.size() + len <= files::kMaxFileSize)
          game_.append(data, len);
        else
          gameTooLarge_ = true;
      }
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
    d.OnPartEnd = [this](net::TMimeDecode& m) {
      if (!buf_.empty()) flush();
      // The line break before the boundary is no part of the game file: a
      // game attached as text would end with an empty line the load refuses.
      if (inGame_) game_.resize(game_.size() - std::min(m.PartBoundaryBreak(), game_.size()));
      inGame_ = false;
    };
  }
  std::string text() const { return text_; }
  // Empty when the game file is larger than any game file can be.
  std::string game() const { return gameTooLarge_ ? std::string() : game_; }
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

  void takeIfGame(const std::string& fileName, const std::string& typeName) {
    const bool isGame = endsWithNoCase(fileName, ".kvz") || endsWithNoCase(typeName, ".kvz");
    inGame_ = isGame && ++games_ == 1;
  }

  int partCount_ = 0;
  std::string buf_;
  std::string text_;
  std::string game_;
  int games_ = 0;
  bool inGame_ = false;
  bool gameTooLarge_ = false;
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
