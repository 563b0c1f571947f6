#include "pp/mailplay/send_flow.h"

#include <ctime>
#include <filesystem>
#include <memory>

#include "pp/mailplay/games_index.h"
#include "pp/mailplay/marker.h"
#include "pp/platform/cp1252.h"
#include "pp/platform/file_io.h"
#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

// Far more than any game file; a file beyond it is none of ours.
constexpr std::size_t kMaxAttachedGame = 16u << 20;

std::string askAddress(Dialogs& dialogs, const char* caption) {
  auto answer = dialogs.inputQuery(caption, "Email:", "@");
  return utf8Prefix(answer ? *answer : std::string("@"), kFieldLength);
}

}  // namespace

std::string newestMove(const game::GameState& state) {
  // The side to move did not make the last move; the other side's list
  // holds it at the top. A label may show a refused try or half a click.
  const auto& last = state.WeissAmZug ? state.ListBox2.items : state.ListBox1.items;
  const auto& other = state.WeissAmZug ? state.ListBox1.items : state.ListBox2.items;
  if (!last.empty()) return last.front();
  return other.empty() ? std::string() : other.front();
}

std::string addressWithName(const std::string& address, const std::string& name) {
  if (name.empty()) return address;
  // The name may come from a received mail. A ";" in it would add a
  // recipient when the window splits the field, a parenthesis would end the
  // comment early: neither may change where the game goes.
  std::string shown = name;
  for (char& c : shown) {
    if (c == ';') c = ',';
    else if (c == '(' || c == ')' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return address + "(" + shown + ")";
}

std::string attachmentName(const std::string& opponentAddress) {
  std::string name = opponentAddress + ".kvz";
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return name;
}

std::string boardGameFile(const GamesIndex& index, const std::string& loadName, const std::string& opponent) {
  const std::string bare = std::filesystem::path(loadName).filename().string();
  for (const GameEntry& g : index.games)
    if (!bare.empty() && g.file == bare && !g.address.empty() && asciiLower(g.address) == asciiLower(opponent))
      return bare;
  return attachmentName(opponent);
}

SendState runSendFlow(const SendFlowWindow& w, EventLoop& loop, Dialogs& dialogs, const SendFlowOptions& options) {
  SendState result = SendState::Failed;
  w.files.Timer3.setEnabled(false);
  w.game.Timer2.setEnabled(false);
  {
    auto form = std::make_unique<TSmtpTestForm>(loop, dialogs, options.iniPath);
    form->ScreenWidth = options.screenWidth;
    form->ScreenHeight = options.screenHeight;
    form->Show();
    w.GegnerAdresse = utf8Prefix(trimmed(w.files.EmailGegnerEdit.text), kFieldLength);
    w.IchAdresse = utf8Prefix(trimmed(w.EmailMeineEdit.text), kFieldLength);
    if (w.GegnerAdresse.empty()) w.GegnerAdresse = askAddress(dialogs, "Emails des Gegners");
    if (w.IchAdresse.empty()) w.IchAdresse = askAddress(dialogs, "Ihre Emails Adresse");
    form->ToEdit.text = addressWithName(w.GegnerAdresse, w.Edit3.text);
    form->FromEdit.text = addressWithName(w.IchAdresse, w.Edit1.text);
    form->SubjectEdit.text = std::string(kSubjectMarker) + newestMove(w.game.state());
    form->SubjectEdit.enabled = false;
    form->MsgMemo.Clear();
    form->FileAttachMemo.Clear();
    std::string attachment = boardGameFile(loadGamesIndex(".").index, w.files.LoadName, w.GegnerAdresse);
    if (attachment == ".kvz") attachment = files::kDefaultFile;
    // A game over a shared file stays in it, where both players see it; the
    // mail carries a copy.
    if (w.game.CheckBox2.checked()) {
      w.files.saveTo(attachment);
    } else {
      w.files.SaveName = attachment;
      w.files.autosave();
    }
    // The game goes out as it is now, with the move the subject names: a
    // receipt while the window is open may write the same file.
    std::string problem = w.files.saveError();
    FileResult game;
    if (problem.empty()) {
      game = readWholeFile(attachment, kMaxAttachedGame);
      if (!game.ok) problem = attachment + ": " + game.error;
    }
    if (!problem.empty()) {
      // An old file of that name would go out as the game: send nothing.
      form->Hide();
      dialogs.messageBox(problem + ". Die Partie wurde nicht gesendet.", "Partiepost", MsgIcon::Error,
                         MsgButtons::Ok);
    } else {
      // The game's id and the mail's place in its thread. The id is kept
      // before the mail goes: a crash after the server took it must not give
      // the next mail of the game another id, which the opponent's program
      // would file as another game. The mail's own id is kept once the
      // server has taken it.
      IndexLoad index = loadGamesIndex(".");
      GameEntry* entry = index.index.byFile(attachment);
      if (!entry) {
        index.index.games.push_back(entryOfGameFile(attachment, game.bytes));
        entry = &index.index.games.back();
      }
      if (entry->id.empty()) {
        entry->id = newGameId();
        if (entry->address.empty()) entry->address = w.GegnerAdresse;
        saveGamesIndex(".", index.index, nullptr);
      }
      const std::string id = entry->id;
      const std::string messageId = newMessageId(id, entry->halfMoves, w.IchAdresse);
      form->ExtraHeaders = threadHeaders(id, messageId, entry->messageIds);
      form->FileAttachMemo.Lines.push_back(attachment);
      form->AttachmentBytes[attachment] = std::move(game.bytes);
      form->MsgMemoFocused = true;
      form->Hide();
      form->SettingsLoaded = true;
      form->onShowModal = options.showModal;
      form->ShowModal();
      result = form->sendState();
      if (result == SendState::Sent) {
        addMessageId(*entry, messageId);
        // The player made the move that went out: his colour is the other
        // side's to move.
        entry->playerWhite = !whiteToMove(*entry);
        entry->lastMoveMine = true;
        entry->lastMoveDay = localDayOf(std::time(nullptr));
        std::string error;
        if (!saveGamesIndex(".", index.index, &error))
          dialogs.messageBox("Die Partie wurde gesendet, aber das Verzeichnis der Partien (" + std::string(kIndexFile) +
                                 ") konnte nicht gespeichert werden: " + error,
                             "Partiepost", MsgIcon::Warning, MsgButtons::Ok);
      }
    }
  }
  // The poll watches for the answer by mail, and always for a shared file's.
  w.files.Timer3.setEnabled(w.game.CheckBox3.checked() || w.game.CheckBox2.checked());
  return result;
}

}  // namespace pp::mailplay
