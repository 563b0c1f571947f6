#include "pp/mailplay/games_index.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "pp/files/file_io.h"
#include "pp/files/game_files.h"
#include "pp/files/game_text.h"
#include "pp/platform/file_io.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

constexpr char kIndexHead[] = "Partiepost-Partien 1";
// An index of thousands of long games stays far below.
constexpr std::size_t kMaxIndexSize = 64u << 20;
constexpr std::size_t kMaxField = 4096;
constexpr std::size_t kMaxIds = kMaxGameMessageIds;
constexpr std::size_t kMaxFileName = 255;

// A field's value on its line, reversibly: a backslash, tab and every other
// C0 control or DEL as an escape, so no value breaks its line or field and a
// file name with such a byte still names its file.
std::string escaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      appendHexByte(out, u);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    if (s[i] == '\\') out += '\\';
    else if (s[i] == 't') out += '\t';
    else if (s[i] == 'n') out += '\n';
    else if (s[i] == 'x' && i + 2 < s.size() && hexDigitValue(s[i + 1]) >= 0 && hexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::int64_t> integer(std::string_view s, std::int64_t lo, std::int64_t hi) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<bool> flag(std::string_view s) {
  if (s == "1") return true;
  if (s == "0") return false;
  return std::nullopt;
}

struct Named {
  std::string_view name;
  int value;
};
constexpr Named kStates[] = {{"running", 0}, {"finished", 1}, {"offer", 2}};
constexpr Named kResults[] = {{"*", 0}, {"1-0", 1}, {"0-1", 2}, {"1/2-1/2", 3}};
constexpr Named kEnds[] = {{"-", 0},        {"mate", 1},     {"rules-draw", 2},  {"resigned", 3},
                           {"agreed", 4},   {"claimed", 5},  {"time", 6}};

template <std::size_t N>
std::string_view nameOf(const Named (&table)[N], int v) {
  for (const auto& e : table)
    if (e.value == v) return e.name;
  return table[0].name;
}
template <std::size_t N>
std::optional<int> valueOf(const Named (&table)[N], std::string_view s) {
  for (const auto& e : table)
    if (e.name == s) return e.value;
  return std::nullopt;
}

bool goodFileName(const std::string& f) {
  return f.size() > 4 && f.size() <= kMaxFileName && f.ends_with(".kvz") && f.find('/') == std::string::npos &&
         f.find('\0') == std::string::npos && f != "." && f != "..";
}

// A half-move's dates as days from the game's start: "sent/received", the
// received day as days after the sent one ("12/1"); short, for games of
// hundreds of moves.
std::string movesText(const ClockFacts& c) {
  std::string out;
  for (const auto& m : c.moves) {
    if (!out.empty()) out += ',';
    out += std::to_string(m.sent - c.start);
    out += '/';
    out += std::to_string(m.received - m.sent);
  }
  return out;
}

std::optional<std::vector<MoveDates>> readMoves(std::string_view s, Day start) {
  std::vector<MoveDates> out;
  if (s.empty()) return out;
  // Dates stay within the years a date may have.
  constexpr Day kMin = -25567, kMax = 2932896;
  // A number of at most nine digits, by hand: a long game has hundreds.
  auto num = [&](std::size_t& i) -> std::optional<std::int64_t> {
    const bool minus = i < s.size() && s[i] == '-';
    if (minus) ++i;
    std::uint64_t v = 0;
    const std::size_t digits = readDigits(s, i, v);
    if (digits == 0 || digits > 9) return std::nullopt;
    return minus ? -std::int64_t(v) : std::int64_t(v);
  };
  std::size_t i = 0;
  while (true) {
    if (out.size() >= static_cast<std::size_t>(kMaxHalfMoves)) return std::nullopt;
    const auto sent = num(i);
    if (!sent || i >= s.size() || s[i] != '/') return std::nullopt;
    ++i;
    const auto received = num(i);
    if (!received) return std::nullopt;
    const std::int64_t a = start + *sent, b = a + *received;
    if (a < kMin || a > kMax || b < kMin || b > kMax) return std::nullopt;
    out.push_back({static_cast<Day>(a), static_cast<Day>(b)});
    if (i == s.size()) return out;
    if (s[i] != ',') return std::nullopt;
    ++i;
  }
}

std::string idsText(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ' ';
    out += id;
  }
  return out;
}

std::string entryLine(const GameEntry& g) {
  std::string l = "game";
  auto put = [&](std::string_view key, std::string_view value) {
    l += '\t';
    l += key;
    l += '=';
    l += escaped(value);
  };
  put("file", g.file);
  put("id", g.id);
  put("address", g.address);
  put("name", g.name);
  put("colour", g.playerWhite ? "white" : "black");
  put("state", nameOf(kStates, static_cast<int>(g.state)));
  put("result", nameOf(kResults, static_cast<int>(g.result)));
  put("end", nameOf(kEnds, static_cast<int>(g.end)));
  if (g.offer) {
    put("offer", offerHeaderValue(*g.offer));
    put("offer-mine", g.offerMine ? "1" : "0");
  }
  put("halfmoves", std::to_string(g.halfMoves));
  put("over", g.over ? "1" : "0");
  put("last", g.lastMove);
  if (g.lastMoveDay) put("last-day", dayText(*g.lastMoveDay));
  put("control", controlHeaderValue(g.clock.control));
  put("start", dayText(g.clock.start));
  put("moves", movesText(g.clock));
  put("leave-white", leaveHeaderValue(g.clock.leaveWhite));
  put("leave-black", leaveHeaderValue(g.clock.leaveBlack));
  put("ids", idsText(g.messageIds));
  put("size", std::to_string(g.fileSize));
  put("mtime", std::to_string(g.fileMtimeNs));
  return l;
}

std::optional<GameEntry> readEntry(std::string_view line) {
  if (!line.starts_with("game\t")) return std::nullopt;
  // The fields as they stand; a value is unescaped only when it has escapes.
  struct Field {
    std::string_view key;
    std::string value;
  };
  std::vector<Field> fields;
  fields.reserve(24);
  std::size_t i = 5;
  while (i <= line.size()) {
    std::size_t tab = line.find('\t', i);
    if (tab == std::string_view::npos) tab = line.size();
    const std::string_view f = line.substr(i, tab - i);
    const std::size_t eq = f.find('=');
    if (eq == std::string_view::npos || f.size() > kMaxField * 8) return std::nullopt;
    const std::string_view key = f.substr(0, eq);
    for (const Field& seen : fields)
      if (seen.key == key) return std::nullopt;
    auto v = unescaped(f.substr(eq + 1));
    if (!v) return std::nullopt;
    fields.push_back({key, std::move(*v)});
    i = tab + 1;
  }
  auto get = [&](std::string_view k) -> const std::string* {
    for (const Field& f : fields)
      if (f.key == k) return &f.value;
    return nullptr;
  };
  GameEntry g;
  const std::string* file = get("file");
  const std::string* halfMoves = get("halfmoves");
  if (!file || !goodFileName(*file) || !halfMoves) return std::nullopt;
  g.file = *file;
  const auto h = integer(*halfMoves, 0, kMaxHalfMoves);
  if (!h) return std::nullopt;
  g.halfMoves = static_cast<int>(*h);
  auto text = [&](std::string_view k, std::string& to) {
    if (const std::string* v = get(k)) {
      if (v->size() > kMaxField) return false;
      to = *v;
    }
    return true;
  };
  if (!text("address", g.address) || !text("name", g.name) || !text("last", g.lastMove)) return std::nullopt;
  if (const std::string* v = get("id"); v && !v->empty()) {
    if (!isGameId(*v)) return std::nullopt;
    g.id = *v;
  }
  if (const std::string* v = get("colour")) {
    if (*v != "white" && *v != "black") return std::nullopt;
    g.playerWhite = *v == "white";
  }
  if (const std::string* v = get("state")) {
    const auto s = valueOf(kStates, *v);
    if (!s) return std::nullopt;
    g.state = static_cast<GameState>(*s);
  }
  if (const std::string* v = get("result")) {
    const auto s = valueOf(kResults, *v);
    if (!s) return std::nullopt;
    g.result = static_cast<GameResult>(*s);
  }
  if (const std::string* v = get("end")) {
    const auto s = valueOf(kEnds, *v);
    if (!s) return std::nullopt;
    g.end = static_cast<GameEnd>(*s);
  }
  if (const std::string* v = get("offer")) {
    g.offer = readOfferHeader(*v);
    if (!g.offer) return std::nullopt;
  }
  if (g.state == GameState::OfferPending && !g.offer) return std::nullopt;
  for (auto [key, to] : {std::pair{"offer-mine", &g.offerMine}, std::pair{"over", &g.over}}) {
    if (const std::string* v = get(key)) {
      const auto b = flag(*v);
      if (!b) return std::nullopt;
      *to = *b;
    }
  }
  if (const std::string* v = get("last-day")) {
    g.lastMoveDay = dayOfText(*v);
    if (!g.lastMoveDay) return std::nullopt;
  }
  if (const std::string* v = get("control")) {
    const auto c = readControlHeader(*v);
    if (!c) return std::nullopt;
    g.clock.control = *c;
  }
  if (const std::string* v = get("start")) {
    const auto d = dayOfText(*v);
    if (!d) return std::nullopt;
    g.clock.start = *d;
  }
  if (const std::string* v = get("moves")) {
    auto m = readMoves(*v, g.clock.start);
    if (!m) return std::nullopt;
    g.clock.moves = std::move(*m);
  }
  for (auto [key, to] : {std::pair{"leave-white", &g.clock.leaveWhite}, std::pair{"leave-black", &g.clock.leaveBlack}}) {
    if (const std::string* v = get(key)) {
      auto l = readLeaveHeader(*v);
      if (!l) return std::nullopt;
      *to = std::move(*l);
    }
  }
  if (const std::string* v = get("ids")) {
    g.messageIds = readMessageIds(*v);
    if (g.messageIds.size() > kMaxIds) return std::nullopt;
  }
  if (const std::string* v = get("size")) {
    const auto n = integer(*v, -1, INT64_MAX);
    if (!n) return std::nullopt;
    g.fileSize = *n;
  }
  if (const std::string* v = get("mtime")) {
    const auto n = integer(*v, INT64_MIN + 1, INT64_MAX);
    if (!n) return std::nullopt;
    g.fileMtimeNs = *n;
  }
  g.lastMoveMine = g.halfMoves > 0 && (g.halfMoves % 2 == 1) == g.playerWhite;
  return g;
}

// The local calendar day of a file time.
Day localDay(std::int64_t mtimeNs) { return localDayOf(static_cast<std::time_t>(mtimeNs / 1000000000)); }

// What the replay of a game file tells, on a board kept for many files.
struct FileFacts {
  int halfMoves = 0;
  std::string lastMove;
  bool over = false;
  GameResult result = GameResult::None;
  GameEnd end = GameEnd::None;
  bool turned = false;
};

FileFacts replayFacts(files::HeadlessGame& b, std::string_view bytes) {
  b.files.replay(std::string(bytes), true);
  const auto& st = b.game.state();
  const std::vector<std::string> lines = files::playingOrder(st.ListBox1.items, st.ListBox2.items);
  FileFacts f;
  f.halfMoves = static_cast<int>(lines.size());
  if (!lines.empty()) f.lastMove = lines.back();
  f.turned = b.game.CheckBox1.checked();
  if (st.Stand.vorbei()) {
    f.over = true;
    if (st.Stand.ende == game::Ende::Schachmatt) {
      f.result = st.Stand.weissGewinnt ? GameResult::WhiteWins : GameResult::BlackWins;
      f.end = GameEnd::Mate;
    } else {
      f.result = GameResult::Draw;
      f.end = GameEnd::RulesDraw;
    }
  }
  return f;
}

GameEntry entryOfFacts(const std::string& file, const FileFacts& f) {
  GameEntry g;
  g.file = file;
  g.address = addressOfFileName(file);
  g.playerWhite = !f.turned;
  g.halfMoves = f.halfMoves;
  g.lastMove = f.lastMove;
  g.over = f.over;
  g.result = f.result;
  g.end = f.end;
  g.state = f.over ? GameState::Finished : GameState::Running;
  g.lastMoveMine = g.halfMoves > 0 && (g.halfMoves % 2 == 1) == g.playerWhite;
  return g;
}

// The file's moves into an entry that knows more than the file.
void refresh(GameEntry& g, const FileFacts& f) {
  g.halfMoves = f.halfMoves;
  g.lastMove = f.lastMove;
  if (f.over) {
    g.over = true;
    g.state = GameState::Finished;
    g.result = f.result;
    g.end = f.end;
  } else if (g.end == GameEnd::Mate || g.end == GameEnd::RulesDraw) {
    // A take-back undid the end the rules had made.
    g.over = false;
    g.state = GameState::Running;
    g.result = GameResult::None;
    g.end = GameEnd::None;
  }
  g.lastMoveMine = g.halfMoves > 0 && (g.halfMoves % 2 == 1) == g.playerWhite;
}

}  // namespace

GameEntry* GamesIndex::byFile(const std::string& file) {
  for (auto& g : games)
    if (g.file == file) return &g;
  return nullptr;
}

GameEntry* GamesIndex::byId(const std::string& id) {
  if (id.empty()) return nullptr;
  for (auto& g : games)
    if (g.id == id) return &g;
  return nullptr;
}

std::vector<GameEntry*> GamesIndex::withAddress(const std::string& address) {
  std::vector<GameEntry*> out;
  const std::string a = asciiLower(address);
  for (auto& g : games)
    if (asciiLower(g.address) == a) out.push_back(&g);
  return out;
}

std::string indexBytes(const GamesIndex& index) {
  std::string out = std::string(kIndexHead) + "\n";
  for (const auto& g : index.games) out += entryLine(g) + "\n";
  return out;
}

std::optional<IndexRead> readIndexBytes(std::string_view bytes) {
  // The lines as views: the index of many long games is megabytes.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    lines.push_back(bytes.substr(at, end - at));
    at = end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? end + 2 : end + 1;
  }
  if (lines.empty() || lines[0] != kIndexHead) return std::nullopt;
  IndexRead r;
  r.index.games.reserve(lines.size());
  std::set<std::string> files;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    auto g = readEntry(lines[i]);
    if (!g || !files.insert(g->file).second) {
      r.damaged = true;
      continue;
    }
    r.index.games.push_back(std::move(*g));
  }
  return r;
}

std::string gameFileOfMail(GamesIndex& index, const std::string& sender, const std::string& fileBase,
                           const std::optional<std::string>& gameId) {
  const std::string plain = fileBase + ".kvz";
  if (!gameId) return plain;
  if (const GameEntry* g = index.byId(*gameId); g && (g->address.empty() || asciiLower(g->address) == asciiLower(sender)))
    return g->file;
  std::vector<const GameEntry*> without;
  for (const GameEntry* g : index.withAddress(sender))
    if (g->id.empty()) without.push_back(g);
  if (without.size() == 1) return without.front()->file;
  for (const GameEntry* g : without)
    if (g->file == plain) return plain;
  std::vector<std::string> taken;
  for (const GameEntry& g : index.games) taken.push_back(g.file);
  return newGameFileName(fileBase, taken);
}

void addMessageId(GameEntry& g, const std::string& messageId) {
  if (messageId.empty() || std::find(g.messageIds.begin(), g.messageIds.end(), messageId) != g.messageIds.end()) return;
  if (g.messageIds.size() >= kMaxGameMessageIds) g.messageIds.erase(g.messageIds.begin() + 1);
  g.messageIds.push_back(messageId);
}

GameEntry entryOfGameFile(const std::string& file, std::string_view bytes) {
  files::HeadlessGame b;
  return entryOfFacts(file, replayFacts(b, bytes));
}

std::string addressOfFileName(const std::string& file) {
  const std::string base = baseName(file);
  const auto p = base.find(".kvz");
  if (p == std::string::npos || base.find('@') == std::string::npos) return {};
  return trimmed(base.substr(0, p));
}

std::string newGameFileName(const std::string& address, const std::vector<std::string>& taken) {
  const std::string first = address + ".kvz";
  auto used = [&](const std::string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
  if (!used(first)) return first;
  for (int k = 2;; ++k) {
    const std::string n = first + "-" + std::to_string(k) + ".kvz";
    if (!used(n)) return n;
  }
}

IndexLoad loadGamesIndex(const std::string& dir) {
  IndexLoad out;
  const std::string indexPath = dir + "/" + kIndexFile;
  const FileResult r = pp::readWholeFile(indexPath, kMaxIndexSize);
  if (r.ok) {
    if (auto read = readIndexBytes(r.bytes)) {
      out.index = std::move(read->index);
      out.rebuilt = read->damaged;
    } else {
      out.rebuilt = true;
      out.error = "the index is damaged";
    }
  } else {
    out.rebuilt = true;
    if (r.failure != FileFailure::Missing) out.error = r.error;
  }

  // The folder's game files, in name order.
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!goodFileName(name)) continue;
    std::error_code sec;
    if (it->symlink_status(sec).type() != std::filesystem::file_type::regular) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());

  std::unique_ptr<files::HeadlessGame> board;  // made once, for the files that must be read
  GamesIndex next;
  std::set<std::string> present(names.begin(), names.end());
  for (auto& g : out.index.games) {
    if (!present.count(g.file)) {
      out.changed = true;
      continue;
    }
    next.games.push_back(std::move(g));
  }
  std::map<std::string, std::size_t> at;
  for (std::size_t k = 0; k < next.games.size(); ++k) at.emplace(next.games[k].file, k);
  next.games.reserve(next.games.size() + names.size());
  for (const std::string& name : names) {
    const auto known = at.find(name);
    GameEntry* g = known == at.end() ? nullptr : &next.games[known->second];
    const std::string path = dir + "/" + name;
    const FileStamp stamp = fileStamp(path);
    if (g && stamp.exists && stamp.size == g->fileSize && stamp.mtimeNs == g->fileMtimeNs) continue;
    const FileResult f = files::readWholeFile(path);
    if (!f.ok) continue;  // kept as the index knows it, or not listed
    if (!board) board = std::make_unique<files::HeadlessGame>();
    const FileFacts facts = replayFacts(*board, f.bytes);
    if (g) {
      const int before = g->halfMoves;
      refresh(*g, facts);
      if (g->halfMoves != before) g->lastMoveDay = localDay(f.stamp.mtimeNs);
    } else {
      next.games.push_back(entryOfFacts(name, facts));
      g = &next.games.back();
      if (g->halfMoves > 0) g->lastMoveDay = localDay(f.stamp.mtimeNs);
      g->clock.start = localDay(f.stamp.mtimeNs);
    }
    g->fileSize = f.stamp.size;
    g->fileMtimeNs = f.stamp.mtimeNs;
    out.changed = true;
  }
  out.index = std::move(next);
  return out;
}

bool saveGamesIndex(const std::string& dir, const GamesIndex& index, std::string* error) {
  const FileResult w = writeFileAtomic(dir + "/" + kIndexFile, indexBytes(index));
  if (!w.ok && error) *error = w.error;
  return w.ok;
}

IndexLoad refreshGamesIndex(const std::string& dir) {
  IndexLoad l = loadGamesIndex(dir);
  if (l.changed || l.rebuilt) {
    std::string err;
    if (!saveGamesIndex(dir, l.index, &err) && l.error.empty()) l.error = err;
  }
  return l;
}

}  // namespace pp::mailplay
