#include "pp/mailplay/take_move_mail.h"

#include <ctime>
#include <stdexcept>

#include "pp/files/text.h"
#include "pp/mailplay/fit.h"
#include "pp/mailplay/games_index.h"
#include "pp/net/mail_header.h"
#include "pp/platform/file_io.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

using Kind = ReceiptNotice::Kind;
using Action = MoveMailOutcome::Action;

namespace {

// The delivered game's entry in the games folder's index: its id, the
// mail's Message-ID for the thread, the day the move was sent.
void recordInIndex(IndexLoad& before, const net::HeaderReader& header, const std::string& file,
                   const std::string& sender, const std::optional<std::string>& gameId, ReceiptResult& result,
                   const std::function<void(const std::string&)>& log) {
  const bool known = before.index.byFile(file) != nullptr;
  IndexLoad now = loadGamesIndex(".");
  if (!now.error.empty()) log(std::string(kIndexFile) + ": " + now.error);
  GameEntry* g = now.index.byFile(file);
  if (!g) return;
  if (gameId && g->id.empty()) g->id = *gameId;
  if (g->address.empty()) g->address = sender;
  if (const auto mid = header.first("message-id"))
    if (const auto ids = readMessageIds(*mid); !ids.empty()) addMessageId(*g, ids.front());
  const auto date = header.first("date");
  g->lastMoveDay = date ? dayOfMailDate(*date) : std::nullopt;
  if (!g->lastMoveDay) g->lastMoveDay = localDayOf(std::time(nullptr));
  // The sender made the game's last move: the player has the other colour,
  // whatever the sender's file says of its board's turn.
  g->playerWhite = whiteToMove(*g);
  g->lastMoveMine = false;
  result.gameId = g->id;
  result.newGame = !known;
  std::string error;
  if (!saveGamesIndex(".", now.index, &error)) log(std::string(kIndexFile) + ": " + error);
}

}  // namespace

MoveMailOutcome takeMoveMail(const std::string& mail, const HeaderVerdict& judged, const ReceiptSetup& setup,
                             const std::string& serverId, int msgNum, ReceiptJournal& journal, ReceiptResult& result,
                             const std::function<void(const std::string&)>& log,
                             const std::function<bool(const std::string&)>& delivering) {
  const std::string num = "Message " + std::to_string(msgNum);
  auto leave = [&](Kind kind, std::string detail, bool forGood) {
    MoveMailOutcome o;
    o.action = forGood ? Action::LeaveForGood : Action::Leave;
    o.kind = kind;
    o.detail = std::move(detail);
    if (forGood) journal.add(JournalEntry{JournalVerdict::Skipped, serverId, {}, {}, judged.sender});
    return o;
  };
  if (mail.size() > kMaxChessMailSize + kMaxHeaderBytes)
    return leave(Kind::TooLarge, "> " + std::to_string(kMaxChessMailSize), true);
  // The mail fetched must be the one whose header was judged: a server that
  // hands out another one would slip it past the question about strangers.
  const HeaderVerdict again = judgeHeader(parseHeader(mail));
  if (again.verdict != judged.verdict || asciiLower(again.sender) != asciiLower(judged.sender)) {
    log(num + ": die abgeholte Mail ist nicht die geprüfte (" + again.sender + " statt " + judged.sender + ")");
    return leave(Kind::HeaderChanged, again.sender, false);
  }
  DecodedMail d;
  try {
    d = decodeMail(mail, setup.checkMoves);
  } catch (const std::exception& e) {
    return leave(Kind::BrokenGameFile, e.what(), true);
  }
  for (const std::string& line : files::splitLines(d.text)) log(line);
  switch (d.head.verdict) {
    case MailVerdict::Chess: break;
    case MailVerdict::NoGameAttachment: return leave(Kind::NoGameAttachment, d.head.sender, true);
    case MailVerdict::BrokenGameFile: return leave(Kind::BrokenGameFile, d.head.sender, true);
    case MailVerdict::TooLarge: return leave(Kind::TooLarge, std::to_string(mail.size()), true);
    case MailVerdict::UnsafeSender: return leave(Kind::UnsafeSender, d.head.sender, true);
    default: return leave(Kind::HeaderChanged, d.head.sender, false);
  }
  MoveMailOutcome o;
  const std::string key = asciiLower(d.head.sender) + '\n' + d.gameFile;
  // Several games with one opponent: the game id picks the file.
  const net::HeaderReader header = net::readHeader(mail, kMaxHeaderBytes);
  std::optional<std::string> gameId;
  if (const auto v = header.first(kGameHeader)) gameId = readGameHeader(*v);
  IndexLoad games = loadGamesIndex(".");
  const std::string gameFile = gameFileOfMail(games.index, d.head.sender, d.head.fileBase, gameId);
  const std::string base = gameFile.substr(0, gameFile.size() - 4);
  const std::string hash = journalGameHash(d.gameFile);
  JournalEntry entry{JournalVerdict::Delivered, serverId, messageIdOf(mail), hash, d.head.sender};
  if (setup.loaded.count(key)) {
    log(num + ": schon geladen, wird gelöscht");
    result.notices.push_back(ReceiptNotice{Kind::AlreadyLoaded, msgNum, d.head.sender});
    entry.verdict = JournalVerdict::Older;
    journal.add(entry);
    o.action = Action::DoneWith;
    return o;
  }
  const bool onBoard = !setup.opponent.empty() && !setup.boardGame.empty() &&
                       asciiLower(setup.opponent) == asciiLower(d.head.sender) &&
                       (setup.boardFile.empty() ? gameFile == d.head.fileBase + ".kvz" : gameFile == setup.boardFile);
  const ReceivedGame g = judgeReceivedGame(d.gameFile, playersGame(onBoard ? &setup.boardGame : nullptr, base),
                                           d.head.moveText);
  log(num + ": " + fitWords(g.fit));
  const JournalEntry* before = journal.taken(d.head.sender, hash);
  if (g.fit.kind == FitKind::Same || (before && g.fit.kind != FitKind::Continues)) {
    // A duplicate, or a copy of a game taken before that the server kept:
    // done with, and taken off the inbox without a word.
    if (g.fit.kind == FitKind::Same) result.notices.push_back(ReceiptNotice{Kind::AlreadyLoaded, msgNum, d.head.sender});
    log(num + ": schon empfangen, wird gelöscht");
    entry.verdict = g.fit.kind == FitKind::Same ? JournalVerdict::Same : JournalVerdict::Older;
    journal.add(entry);
    result.fit = g.fit;
    o.action = Action::DoneWith;
    return o;
  }
  o.senderAddress = d.head.sender;
  o.senderName = d.head.name;
  o.moveText = g.moveText;
  o.recipientAddress = d.head.recipient;
  // The status line names the game's move; a subject that claims another
  // is only noted.
  if (g.subjectDiffers)
    log(num + ": der Betreff nennt \"" + trimmed(d.head.moveText) + "\", der Spielstand endet mit \"" +
        trimmed(g.moveText) + "\"");
  if (d.gameAttachments > 1) {
    log(num + " bleibt auf dem Server: " + std::to_string(d.gameAttachments));
    result.notices.push_back(ReceiptNotice{Kind::SeveralGames, msgNum, std::to_string(d.gameAttachments)});
  }
  result.fit = g.fit;
  auto writeFailed = [&](const std::string& name, const std::string& error) {
    o.action = Action::WriteFailed;
    o.kind = Kind::WriteFailed;
    o.detail = name + ": " + error;
    return o;
  };
  auto saveJournal = [&] {
    if (journal.changed() && !journal.save()) log("Journal " + journal.path() + ": " + journal.note());
  };
  if (g.fit.kind != FitKind::Continues) {
    // Older or diverging: never over the player's game. Kept beside it, the
    // mail may go: the game is on disk and in the journal first.
    const std::string kept = keptGameFileName(base, d.gameFile);
    if (FileResult w = writeFileAtomic(kept, d.gameFile); !w.ok) return writeFailed(kept, w.error);
    result.keptFileName = kept;
    result.end = ReceiptResult::End::Held;
    entry.verdict = JournalVerdict::Held;
    journal.add(entry);
    saveJournal();
    o.action = Action::Held;
    return o;
  }
  // In the journal before the game is on disk: a crash in between must not
  // leave a written game whose mail, still on the server, would come back
  // as an unknown older game once the player has replied. A game the journal
  // knows but the disk does not comes back as continuing, and is taken.
  journal.add(entry);
  saveJournal();
  if (delivering && !delivering(gameFile)) {
    o.action = Action::Stopped;
    return o;
  }
  for (const auto& [name, bytes] : {std::pair{base + ".txt", &d.text}, std::pair{gameFile, &d.gameFile}}) {
    if (FileResult w = writeFileAtomic(name, *bytes); !w.ok) return writeFailed(name, w.error);
  }
  recordInIndex(games, header, gameFile, d.head.sender, gameId, result, log);
  result.delivered = true;
  result.gameFileName = gameFile;
  result.loadedKey = key;
  o.action = Action::Delivered;
  return o;
}

bool strangerWanted(Dialogs& dialogs, const std::string& sender, const std::string& opponent) {
  return dialogs.messageBox("Ein Schachzug von " + sender + " ist angekommen, Sie spielen aber gerade mit " +
                                opponent +
                                ".\nSoll er als neues Spiel geladen werden?\n\nNein: die Mail bleibt auf dem Server.",
                            "Zug von einem anderen Absender", MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace pp::mailplay
