#pragma once
// What receipts did with the mails of one mailbox, kept on disk so that a
// restart knows it too. A move mail's deletion is committed only by the
// server's "+OK" to QUIT; a kill, a crash or a cut line before it leaves
// the mail there, and without this record its old game would come back as
// if new. Mails that hold no move to take are remembered by their server id,
// so later receipts spend no request on them.
//
// The file: a first line "Partiepost-Empfangsjournal 1", then one entry a
// line, fields separated by tabs (a control character inside a field is
// kept as "?"):
//   verdict  server id (UIDL)  Message-ID  MD5 of the game bytes  sender
// with verdict one of "delivered", "same", "older", "held", "skipped".

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pp/platform/file_io.h"

namespace pp::mailplay {

inline constexpr const char* kReceiptJournalName = "MAILRCV.JOURNAL";
// Entries kept; the oldest go first. A skipped mail no longer on the server
// is forgotten at the next receipt that read the server's list.
inline constexpr std::size_t kMaxJournalEntries = 5000;
inline constexpr std::size_t kMaxJournalBytes = 4u << 20;

enum class JournalVerdict {
  Delivered,  // loaded as the next moves
  Same,       // the player's game already: a duplicate, deleted
  Older,      // an old copy of a game taken before: deleted
  Held,       // kept beside the player's game for the player to decide
  Skipped,    // no move to take (ordinary mail, no game, no safe sender, ...)
};

struct JournalEntry {
  JournalVerdict verdict = JournalVerdict::Skipped;
  std::string uidl, messageId, gameHash, sender;
};

class ReceiptJournal {
 public:
  ReceiptJournal() = default;
  explicit ReceiptJournal(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing one is an empty journal. A damaged line is
  // left out and the rest read; note() says what was wrong.
  void load();
  // Writes the whole journal atomically; false and note() on failure.
  bool save();
  const std::string& path() const { return path_; }
  const std::string& note() const { return note_; }
  bool changed() const { return changed_; }

  bool skipped(const std::string& uidl) const;
  // The entry of a game taken before from this sender (a copy the server
  // kept comes back under its id, a resent one under another): nullptr when
  // there is none.
  const JournalEntry* taken(const std::string& sender, const std::string& gameHash) const;
  void add(JournalEntry e);
  // Skipped ids that are no longer on the server go.
  void keepSkippedOnly(const std::set<std::string>& uidlsOnServer);
  const std::vector<JournalEntry>& entries() const { return entries_; }

 private:
  std::string path_;
  std::vector<JournalEntry> entries_;
  std::set<std::string> skipped_;
  std::string note_;
  bool changed_ = false;
};

// The hash the journal keeps of a game file: of its moves, not its clocks.
std::string journalGameHash(std::string_view gameBytes);
// The Message-ID of a mail's header, without angle brackets; empty without one.
std::string messageIdOf(std::string_view mail);

}  // namespace pp::mailplay
