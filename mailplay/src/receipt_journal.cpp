#include "pp/mailplay/receipt_journal.h"

#include <algorithm>
#include <array>

#include "pp/files/text.h"
#include "pp/mailplay/fit.h"
#include "pp/net/md5.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

constexpr std::string_view kFirstLine = "Partiepost-Empfangsjournal 1";
constexpr std::array<std::pair<JournalVerdict, std::string_view>, 5> kVerdictWords{{
    {JournalVerdict::Delivered, "delivered"},
    {JournalVerdict::Same, "same"},
    {JournalVerdict::Older, "older"},
    {JournalVerdict::Held, "held"},
    {JournalVerdict::Skipped, "skipped"},
}};

// A field never holds what separates fields or lines.
std::string field(std::string_view s) { return replaceWhere(s, controlAt, '?'); }

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
    out.push_back(line.substr(start, tab - start));
  out.push_back(line.substr(start));
  return out;
}

}  // namespace

void ReceiptJournal::load() {
  entries_.clear();
  skipped_.clear();
  note_.clear();
  changed_ = false;
  FileResult r = readWholeFile(path_, kMaxJournalBytes);
  if (!r.ok) {
    if (r.failure != FileFailure::Missing) note_ = r.error;
    return;
  }
  const std::vector<std::string> lines = files::splitLines(r.bytes);
  std::size_t damaged = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && lines[i] == kFirstLine) continue;
    const std::vector<std::string_view> f = fields(lines[i]);
    const auto word = std::find_if(kVerdictWords.begin(), kVerdictWords.end(),
                                   [&](const auto& w) { return !f.empty() && w.second == f[0]; });
    if (f.size() != 5 || word == kVerdictWords.end() ||
        field(f[1]) != f[1] || field(f[2]) != f[2] || field(f[3]) != f[3] || field(f[4]) != f[4]) {
      ++damaged;
      continue;
    }
    JournalEntry e{word->first, std::string(f[1]), std::string(f[2]), std::string(f[3]), std::string(f[4])};
    if (e.verdict == JournalVerdict::Skipped) skipped_.insert(e.uidl);
    entries_.push_back(std::move(e));
  }
  if (damaged > 0) note_ = std::to_string(damaged) + " beschädigte Zeilen übergangen";
}

bool ReceiptJournal::save() {
  std::string out(kFirstLine);
  out += "\r\n";
  for (const JournalEntry& e : entries_) {
    const auto word = std::find_if(kVerdictWords.begin(), kVerdictWords.end(),
                                   [&](const auto& w) { return w.first == e.verdict; });
    out += std::string(word->second) + '\t' + field(e.uidl) + '\t' + field(e.messageId) + '\t' + field(e.gameHash) +
           '\t' + field(e.sender) + "\r\n";
  }
  const FileResult w = writeFileAtomic(path_, out, WriteOptions{0600});
  if (!w.ok) {
    note_ = w.error;
    return false;
  }
  changed_ = false;
  return true;
}

bool ReceiptJournal::skipped(const std::string& uidl) const { return !uidl.empty() && skipped_.count(uidl) > 0; }

const JournalEntry* ReceiptJournal::taken(const std::string& sender, const std::string& gameHash) const {
  const std::string who = asciiLower(sender);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->verdict != JournalVerdict::Skipped && it->gameHash == gameHash && asciiLower(it->sender) == who)
      return &*it;
  return nullptr;
}

void ReceiptJournal::add(JournalEntry e) {
  // As the file keeps it, so that an entry reads back the same.
  for (std::string* f : {&e.uidl, &e.messageId, &e.gameHash, &e.sender}) *f = field(*f);
  if (e.verdict == JournalVerdict::Skipped) {
    if (e.uidl.empty() || !skipped_.insert(e.uidl).second) return;
  }
  entries_.push_back(std::move(e));
  if (entries_.size() > kMaxJournalEntries) {
    const auto drop = static_cast<std::ptrdiff_t>(entries_.size() - kMaxJournalEntries);
    for (auto it = entries_.begin(); it != entries_.begin() + drop; ++it)
      if (it->verdict == JournalVerdict::Skipped) skipped_.erase(it->uidl);
    entries_.erase(entries_.begin(), entries_.begin() + drop);
  }
  changed_ = true;
}

void ReceiptJournal::keepSkippedOnly(const std::set<std::string>& uidlsOnServer) {
  const std::size_t before = entries_.size();
  std::erase_if(entries_, [&](const JournalEntry& e) {
    return e.verdict == JournalVerdict::Skipped && !uidlsOnServer.count(e.uidl);
  });
  if (entries_.size() == before) return;
  skipped_.clear();
  for (const JournalEntry& e : entries_)
    if (e.verdict == JournalVerdict::Skipped) skipped_.insert(e.uidl);
  changed_ = true;
}

std::string journalGameHash(std::string_view gameBytes) {
  // The moves alone: a game sent again, with the clocks on since, is the
  // same game.
  std::string moves;
  for (const std::string& line : gameMoveLines(gameBytes)) moves += moveKey(line) + '\n';
  return net::toHex(net::md5(moves));
}

std::string messageIdOf(std::string_view mail) {
  std::size_t pos = 0;
  while (pos < mail.size()) {
    std::size_t end = mail.find('\n', pos);
    if (end == std::string_view::npos) end = mail.size();
    std::string_view line = mail.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the header
    if (line.size() > 11 && asciiLower(line.substr(0, 11)) == "message-id:") {
      std::string id = trimmed(line.substr(11));
      if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
      return replaceWhere(id.substr(0, 255), controlAt, '?');
    }
    pos = end + 1;
  }
  return {};
}

}  // namespace pp::mailplay
