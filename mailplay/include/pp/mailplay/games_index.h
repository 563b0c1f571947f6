#pragma once
// The index of the games in the games folder: one entry per game file, with
// what the game file itself cannot hold (the game's id, the opponent, the
// player's colour, offers and results by mail, the correspondence clock).
// The game files stay exactly as they are; the index can always be rebuilt
// from them, losing only what they do not hold.

#include <optional>
#include <string>
#include <vector>

#include "pp/mailplay/corr_clock.h"
#include "pp/mailplay/mail_offers.h"
#include "pp/platform/file_time.h"

namespace pp::mailplay {

inline constexpr char kIndexFile[] = "partien.index";

enum class GameResult { None, WhiteWins, BlackWins, Draw };

// How a game ended, for the list and a PGN's Termination.
enum class GameEnd {
  None,
  Mate,            // the rules: mate or a draw they make automatic
  RulesDraw,
  Resigned,        // by mail
  DrawAgreed,
  DrawClaimed,
  TimeForfeit,     // a loss on time, once the player has confirmed the claim
};

enum class GameState {
  Running,
  Finished,      // result and end say how
  OfferPending,  // an offer waits for an answer (offer says which, offerMine whose)
};

struct GameEntry {
  std::string id;       // the game id, or empty: no mail of the game sent yet
  std::string file;     // the game file's bare name in the games folder
  std::string address;  // the opponent's
  std::string name;
  bool playerWhite = true;
  GameState state = GameState::Running;
  GameResult result = GameResult::None;
  GameEnd end = GameEnd::None;
  std::optional<MailOffer> offer;  // OfferPending: the offer waiting
  bool offerMine = false;          // the player made it (else the opponent)
  int halfMoves = 0;
  bool over = false;       // the game has ended (by the rules or by mail)
  std::string lastMove;    // the last move's line as the file writes it, UTF-8; empty: none
  bool lastMoveMine = false;
  std::optional<Day> lastMoveDay;  // when the last move arrived or went out
  ClockFacts clock;
  std::vector<std::string> messageIds;  // the game's mails, oldest first (threading)
  // The game file as last read for this entry: an entry whose stamp no
  // longer matches is read again.
  std::int64_t fileSize = -1, fileMtimeNs = 0;
  friend bool operator==(const GameEntry&, const GameEntry&) = default;
};

// The ids an entry keeps: the first and the latest, as References needs.
inline constexpr std::size_t kMaxGameMessageIds = 64;
// Adds a mail's id to its game's (once), dropping the second-oldest when
// the entry holds kMaxGameMessageIds.
void addMessageId(GameEntry& g, const std::string& messageId);

// Whose move it is: true for White. A game that is over has none.
inline bool whiteToMove(const GameEntry& g) { return g.halfMoves % 2 == 0; }

struct GamesIndex {
  std::vector<GameEntry> games;
  GameEntry* byFile(const std::string& file);
  GameEntry* byId(const std::string& id);
  // The games with an opponent, in the index's order.
  std::vector<GameEntry*> withAddress(const std::string& address);
};

// The index file's bytes, and back. The reader takes what it can: a broken
// line loses only its game (damaged says so), a file that is no index at
// all gives nullopt.
std::string indexBytes(const GamesIndex& index);
struct IndexRead {
  GamesIndex index;
  bool damaged = false;  // lines were skipped
};
std::optional<IndexRead> readIndexBytes(std::string_view bytes);

// What the game file alone tells: the moves replayed by the program's judge,
// the colour by the rotation line (the board is turned for the player with
// Black) and the opponent by a file name made of an address. `file` is the
// bare name.
GameEntry entryOfGameFile(const std::string& file, std::string_view bytes);

// The opponent named by a game file's name: what precedes its first ".kvz"
// when the name holds an address ("anna@example.org.kvz",
// "anna@example.org.kvz-2.kvz"); empty otherwise.
std::string addressOfFileName(const std::string& file);

// The file name for a new game with an opponent: "<address>.kvz" for the
// first, "<address>.kvz-2.kvz", "-3", ... beside it for the others. The load
// names the opponent by the name up to its first ".kvz", so every game
// keeps the address. taken: the names in use (the index's and the folder's).
std::string newGameFileName(const std::string& address, const std::vector<std::string>& taken);

// The game file a move mail from `sender` belongs to, as a bare name. A
// mail without a game id is of the one game kept as "<fileBase>.kvz", as a
// program without ids plays it. A mail with one goes to the game of that id
// when it is a game with that sender; else to the sender's one game that
// has no id yet ("<fileBase>.kvz" when several have none); else it starts a
// new game in a new file beside the others (newGameFileName).
std::string gameFileOfMail(GamesIndex& index, const std::string& sender, const std::string& fileBase,
                           const std::optional<std::string>& gameId);

// The games folder's index: read it, bring it in line with the folder's
// game files, and write it back atomically.
struct IndexLoad {
  GamesIndex index;
  bool rebuilt = false;  // the index was missing or damaged
  bool changed = false;  // entries were added, refreshed or dropped
  std::string error;     // why the index could not be read (empty: fine)
};
// Every regular *.kvz in dir gets an entry: an entry whose file's size and
// time match is kept as it is, another is refreshed from its file (keeping
// what only the index knows), a file without one is read alone; an entry
// whose file is gone is dropped. Nothing is written.
IndexLoad loadGamesIndex(const std::string& dir);
// Writes the index into dir; false and error when it could not.
bool saveGamesIndex(const std::string& dir, const GamesIndex& index, std::string* error = nullptr);
// loadGamesIndex, then saveGamesIndex when it changed or was rebuilt.
IndexLoad refreshGamesIndex(const std::string& dir);

}  // namespace pp::mailplay
