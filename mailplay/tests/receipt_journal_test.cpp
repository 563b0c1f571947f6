// The receipt journal on disk: what it keeps across a restart, its bound,
// and a damaged file that is read as far as it goes.

#include "pp/mailplay/receipt_journal.h"

#include <gtest/gtest.h>

#include "pp/platform/file_io.h"
#include "pp/testing/temp_dir.h"

namespace pp::mailplay {
namespace {

TEST(ReceiptJournalTest, WhatWasTakenAndSkippedSurvivesARestart) {
  pp::test::TempDir dir("journal");
  const std::string path = dir.path(kReceiptJournalName);
  {
    ReceiptJournal j(path);
    j.load();
    EXPECT_TRUE(j.note().empty()) << "a missing journal is an empty one";
    // Fields with the separators inside them cannot break the file.
    j.add({JournalVerdict::Delivered, "id\t1", "a%b@x\r\n", journalGameHash("game"), "Alice@Chess.test"});
    j.add({JournalVerdict::Skipped, "spam-1", {}, {}, {}});
    j.add({JournalVerdict::Skipped, "spam-1", {}, {}, {}});
    ASSERT_TRUE(j.save()) << j.note();
  }
  ReceiptJournal j(path);
  j.load();
  EXPECT_TRUE(j.note().empty()) << j.note();
  ASSERT_EQ(j.entries().size(), 2u) << "a skipped id is kept once";
  EXPECT_EQ(j.entries()[0].uidl, "id?1");
  EXPECT_EQ(j.entries()[0].messageId, "a%b@x??");
  EXPECT_TRUE(j.skipped("spam-1"));
  EXPECT_FALSE(j.skipped("id?1"));
  EXPECT_FALSE(j.skipped(""));
  ASSERT_NE(j.taken("alice@chess.test", journalGameHash("game")), nullptr) << "the sender in any letter case";
  EXPECT_EQ(j.taken("alice@chess.test", journalGameHash("other")), nullptr);
  EXPECT_EQ(j.taken("mallory@chess.test", journalGameHash("game")), nullptr);
  // Skipped mails gone from the server are forgotten; taken games are not.
  j.keepSkippedOnly({});
  EXPECT_FALSE(j.skipped("spam-1"));
  EXPECT_NE(j.taken("alice@chess.test", journalGameHash("game")), nullptr);
}

// A game sent again after a crash carries the clocks as they ran on: it is
// still the game received before, and the journal must know it as such.
TEST(ReceiptJournalTest, AGameIsKnownByItsMovesNotItsClocks) {
  const std::string sent = "B E2 - E4\r\nB E7 - E5\r\nZeit wei\xDF: 00:00:04\r\nZeit schwarz: 00:00:02\r\nInvers: NEIN\r\n";
  const std::string resent = "B E2 - E4\r\nB E7 - E5+\r\nZeit wei\xDF: 00:01:09\r\nZeit schwarz: 00:00:57\r\nInvers: JA\r\n";
  const std::string other = "B E2 - E4\r\nB E7 - E6\r\nZeit wei\xDF: 00:00:04\r\nZeit schwarz: 00:00:02\r\nInvers: NEIN\r\n";
  EXPECT_EQ(journalGameHash(sent), journalGameHash(resent));
  EXPECT_NE(journalGameHash(sent), journalGameHash(other));
  EXPECT_NE(journalGameHash(sent), journalGameHash("B E2 - E4\r\n"));
}

TEST(ReceiptJournalTest, ADamagedJournalIsReadAsFarAsItGoes) {
  pp::test::TempDir dir("journal-damaged");
  const std::string path = dir.path(kReceiptJournalName);
  const struct {
    const char* what;
    std::string bytes;
    std::size_t entries;
  } cases[] = {
      {"cut in a line", "Partiepost-Empfangsjournal 1\r\nskipped\ta\t\t\t\r\nskipped\tb", 1},
      {"an unknown verdict", "Partiepost-Empfangsjournal 1\r\neaten\ta\t\t\t\r\nskipped\tb\t\t\t\r\n", 1},
      {"a field too many", "skipped\ta\t\t\t\t\r\nskipped\tb\t\t\t\r\n", 1},
      {"binary junk", std::string("\0\xff\t\t\t\t\r\n", 8) + "delivered\tu\tm\th\ts\r\n", 1},
      {"no first line", "skipped\tx\t\t\t\r\n", 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeFileAtomic(path, c.bytes).ok);
    ReceiptJournal j(path);
    j.load();
    EXPECT_EQ(j.entries().size(), c.entries);
  }
  ReceiptJournal j(path);
  ASSERT_TRUE(writeFileAtomic(path, "skipped\ta\x1b\t\t\t\r\nskipped\tb\t\t\t\r\n").ok);
  j.load();
  EXPECT_FALSE(j.skipped("a\x1b"));
  EXPECT_TRUE(j.skipped("b"));
  EXPECT_FALSE(j.note().empty()) << "the damage is told";
  // A journal that cannot be written says why and keeps what it had.
  ReceiptJournal nowhere(dir.path("no/such/folder/j"));
  nowhere.add({JournalVerdict::Skipped, "x", {}, {}, {}});
  EXPECT_FALSE(nowhere.save());
  EXPECT_FALSE(nowhere.note().empty());
  EXPECT_TRUE(nowhere.skipped("x"));
}

TEST(ReceiptJournalTest, ItIsBoundedAndTheOldestGoFirst) {
  ReceiptJournal j;
  for (std::size_t i = 0; i < kMaxJournalEntries + 10; ++i)
    j.add({JournalVerdict::Skipped, "m" + std::to_string(i), {}, {}, {}});
  EXPECT_EQ(j.entries().size(), kMaxJournalEntries);
  EXPECT_FALSE(j.skipped("m0"));
  EXPECT_FALSE(j.skipped("m9"));
  EXPECT_TRUE(j.skipped("m10"));
  EXPECT_TRUE(j.skipped("m" + std::to_string(kMaxJournalEntries + 9)));
}

TEST(ReceiptJournalTest, TheMessageIdComesFromTheHeaderOnly) {
  EXPECT_EQ(messageIdOf("From: a\r\nMessage-ID: <x1@host>\r\n\r\nbody"), "x1@host");
  EXPECT_EQ(messageIdOf("message-id:   <y@h>\n\n"), "y@h");
  EXPECT_EQ(messageIdOf("From: a\r\n\r\nMessage-ID: <in@body>\r\n"), "");
  EXPECT_EQ(messageIdOf(""), "");
  EXPECT_EQ(messageIdOf("Message-ID: <a\tb@h>\r\n\r\n"), "a?b@h");
}

}  // namespace
}  // namespace pp::mailplay
