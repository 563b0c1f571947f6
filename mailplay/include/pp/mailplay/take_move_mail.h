#pragma once
// What a receipt does with one fetched move mail, whichever protocol fetched
// it: the header judged again, the attachment decoded, the game judged by
// the fit rule against the player's, the files written and the journal told.
// The caller only says what becomes of the mail on the server.

#include <functional>
#include <string>

#include "pp/mailplay/receipt_journal.h"
#include "pp/mailplay/receive_mail.h"
#include "pp/mailplay/receive_window.h"

namespace pp::mailplay {

struct MoveMailOutcome {
  enum class Action {
    Leave,         // not taken this time: the mail stays as it is, the search goes on
    LeaveForGood,  // not taken, and the journal knows it (Skipped) under its server id
    DoneWith,      // a duplicate or an old copy: journalled, the mail may go
    Held,          // kept beside the player's game as result.keptFileName, journalled
    Delivered,     // the game's ".kvz" and ".txt" written, journalled, in the games index
    WriteFailed,   // a file could not be written: the mail stays for the next try
    Stopped,       // `delivering` said the receipt is gone: nothing more is touched
  };
  Action action = Action::Leave;
  ReceiptNotice::Kind kind = ReceiptNotice::Kind::HeaderChanged;  // Leave, LeaveForGood and WriteFailed
  std::string detail;
  // Delivered and Held: the sender and the game's last move.
  std::string senderAddress, senderName, recipientAddress, moveText;
};

// `mail` as fetched, `judged` the header's verdict the receipt took it by,
// `serverId` what names the mail on the server for the journal (the POP3
// UIDL, or UIDVALIDITY and UID). Fills result's fit, keptFileName,
// gameFileName, loadedKey, delivered, gameId, newGame and the notices about
// duplicates; logs through `log`. The game id header picks the game's file
// in the games folder, whose index learns the delivered game. A continuing
// game is journalled (and the journal saved) before its files are written:
// `delivering` hears of the file in between, and returns false when the
// receipt was ended meanwhile.
MoveMailOutcome takeMoveMail(const std::string& mail, const HeaderVerdict& judged, const ReceiptSetup& setup,
                             const std::string& serverId, int msgNum, ReceiptJournal& journal, ReceiptResult& result,
                             const std::function<void(const std::string&)>& log,
                             const std::function<bool(const std::string&)>& delivering);

// Asks whether a move mail from `sender`, while the player plays `opponent`,
// is taken as a new game; true: yes.
bool strangerWanted(Dialogs& dialogs, const std::string& sender, const std::string& opponent);

}  // namespace pp::mailplay
