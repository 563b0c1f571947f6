#pragma once
// The main window's state and handlers without any toolkit: it composes the
// game, the board view and the game-file layer, reads the settings at
// creation and writes them at close, and does the layout arithmetic. The Qt
// window shows this object and forwards every event to it.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pp/app/board_view.h"
#include "pp/app/games_list.h"
#include "pp/app/move_input.h"
#include "pp/files/clocks.h"
#include "pp/files/game_files.h"
#include "pp/game/SchachGame.h"
#include "pp/mailplay/imap_receipt.h"
#include "pp/mailplay/receive_window.h"
#include "pp/mailplay/send_flow.h"
#include "pp/platform/controls.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/event_loop.h"
#include "pp/platform/lifetime.h"
#include "pp/platform/settings_store.h"

namespace pp::app {

inline constexpr const char* kAppTitle = "Partiepost";
inline constexpr const char* kVersion = "1.10";
inline constexpr const char* kSettingsKey = "\\SOFTWARE\\Kalvorin\\Schach";
inline constexpr const char* kGameFilter = "Kalvorins Schach File|*.kvz";
inline constexpr const char* kMakerAddress = "www.example.org";
inline constexpr const char* kSampleOpponent = "Gegner";
inline constexpr const char* kSampleOpponentMail = "gegner@example.org";

enum class WindowState { Normal, Minimized, Maximized };

// No screen is this far off or this large; stored geometry is kept within.
inline constexpr int kFarGeometry = 1 << 20;

class TSchach_Form {
 public:
  TSchach_Form(EventLoop& loop, Dialogs& dialogs, std::string settingsFile = SettingsStore::defaultFilePath());
  TSchach_Form(const TSchach_Form&) = delete;
  TSchach_Form& operator=(const TSchach_Form&) = delete;
  ~TSchach_Form();

  game::SchachGame& game() { return *game_; }
  const game::GameState& state() const { return game_->state(); }
  BoardView& board() { return board_; }
  MoveInput& moveInput() { return *moveInput_; }
  Dialogs& dialogs() { return dialogs_; }
  EventLoop& loop() { return loop_; }
  files::GameFiles& files() { return *files_; }
  files::Clocks& clocks() { return *clocks_; }

  // --- window --------------------------------------------------------------
  std::string Caption = std::string("Email- und Netzwerkschachbrett von ") + kMakerAddress;
  int Left = 211, Top = 124, Width = 623, Height = 438;
  WindowState windowState = WindowState::Normal;
  // Counts the times the model itself set the geometry (stored values, the
  // layout switches). The window applies the geometry only when this moved,
  // so a resize by the user is never undone by a later redraw.
  int geometryRevision = 0;
  bool Visible = false;

  // --- regions -------------------------------------------------------------
  Panel Panel9{"", false, 0, 0, 0, 20};   // compact bar, top
  Panel& Panel1() { return game_->Panel1; }  // right panel, width 280 (the game's)
  Panel Panel2{"", true, 0, 0, 280, 88};
  Panel Panel7{"", true, 0, 0, 280, 30};
  Panel Panel3{"", true, 0, 0, 280, 44};
  Panel Panel4{"", true, 0, 0, 16, 0}, Panel5{"", true, 0, 0, 16, 0};
  Panel Panel8{"", true, 0, 0, 0, 76};    // mail bar, bottom

  // --- controls not owned by the game ----------------------------------------
  Label Label3{"Weiß:"}, Label4{"Schwarz:"};
  Label Label10{"Weiß:"}, Label12{"Schwarz:"};
  Label Ich{"Ich:"}, Label8{"Gegner:"}, Label14{""};
  Edit Edit1{"Ich"}, EmailMeineEdit{"Ihre@Email"};
  Edit Edit3{kSampleOpponent};
  Edit& EmailGegnerEdit() { return files_->EmailGegnerEdit; }  // the game-file layer's
  Button Button2{"&Neues Spiel"}, Button4{"Export"}, Button5{"S&peichern"}, Button6{"&Laden"};
  Button Button7{"<<"}, Button8{"Info"}, BitBtn1{"&Empfangen"}, BitBtn2{"&Senden"};
  // Board menu entries for PGN files.
  MenuItem PGNspeichern1{"PGN speichern…"}, PGNladen1{"PGN laden…"};
  std::string GegnerAdresse, IchAdresse;
  // The games folder (setting "Spielordner"); without it, "Partiepost" in
  // DocumentsFolder, which the program sets before FormCreate. With neither
  // the program stays in the folder it was started in.
  std::string GamesFolder, DocumentsFolder;

  // --- sending by mail -----------------------------------------------------------
  // "&Senden", and the send after a move with CheckBox3 ticked (the game then
  // also switches the automatic receipt on: Timer4, whose onTimer is the
  // receipt's): saves the game under the opponent's address and shows the
  // composed send window modally; returns when it has closed.
  void BitBtn2Click();
  // Shows the send window modally (the Qt window sets it); without it the
  // window counts as closed at once.
  std::function<void(mailplay::TSmtpTestForm&)> showSendWindow;
  std::string sendIniPath;  // "partiepost.ini" beside the settings file
  // A file of that name in the settings file's folder.
  std::string besideSettings(const std::string& bareName) const;
  int ScreenWidth = 1024, ScreenHeight = 768;  // the window's screen; the Qt window keeps it

  // --- handlers ----------------------------------------------------------------
  void FormCreate();
  void FormShow(const std::vector<std::string>& args);
  void FormClose();
  void SpeedButton1Click();  // compact layout
  void SpeedButton2Click();  // normal layout
  void SpeedButton3Click();  // mail bar
  void Label3Click() { clocks_->Label3Click(); }
  void Label4Click() { clocks_->Label4Click(); }
  void Label5Click() { clocks_->Label5Click(); }
  void Label6Click() { clocks_->Label6Click(); }
  // The board control was resized.
  void FormResize(int boardWidth, int boardHeight) { board_.FormResize(boardWidth, boardHeight); }
  void CheckBox1Click() { board_.CheckBox1Click(); }
  // The game as PGN, names by colour from the name fields (the own name for
  // Black when the board is turned); and a game of a PGN file loaded (the
  // player picks one when it holds several).
  void PGNspeichern1Click();
  void PGNladen1Click();
  // The state line shown beside the move verdict.
  std::string standText() const;
  // The result ("1-0", "0-1", "1/2-1/2") once the game is over, for the
  // compact bar; empty while it runs.
  std::string ergebnisText() const;

  // --- mail receipt ------------------------------------------------------------
  void BitBtn1Click();       // "&Empfangen": one receipt
  void Timer4Timer();        // automatic receipt
  void SpeedButton5Click();  // automatic receipt off
  void SpeedButton6Click();  // automatic receipt on
  // "MAILRCV.INI" beside the settings file.
  std::string receiveIniPath() const;
  // The receive window made at start-up: the settings window shown when a
  // request reports an error.
  mailplay::TPOP3ExcercizerForm& startupReceiveWindow() { return *startupReceive_; }
  // The window of the running receipt, or null.
  mailplay::TPOP3ExcercizerForm* receiptWindow() { return receipt_.get(); }
  bool receiptRunning() const { return receipt_ != nullptr || imapReceipt_ != nullptr; }
  // An IMAP account's receipts: "&Empfangen" runs one (imapReceipt), and
  // while the automatic receipt is on, the push stays connected instead of
  // the minute's poll. A test may shorten their timings in onImapReceipt.
  mailplay::ImapReceipt* imapReceipt() { return imapReceipt_.get(); }
  mailplay::ImapReceipt* push() { return push_.get(); }
  std::function<void(mailplay::ImapReceipt&)> onImapReceipt;
  // A receipt window was made and is about to run: the Qt window shows it;
  // a test may shorten its Timer1 here. The receipt runs on the event loop
  // and ends with onReceiptDone; until then receiptRunning() holds.
  std::function<void(mailplay::TPOP3ExcercizerForm&)> onReceiptWindow;
  // A receipt has ended and its result is applied.
  std::function<void(const mailplay::ReceiptResult&)> onReceiptDone;
  const mailplay::ReceiptResult& lastReceipt() const { return lastReceipt_; }
  // The end of a receipt: the result applied to the board, the fields and
  // the status line. boardAtStart is the board's moves in playing order when
  // the receipt started: what the player did meanwhile is not undone.
  void receiptEnded(const mailplay::ReceiptResult& r, const std::vector<std::string>& boardAtStart);
  // The board's moves in playing order.
  std::vector<std::string> boardMoves() const;

  // --- status lines beside the verdict -----------------------------------------
  // "Weiß am Zug" / "Schwarz am Zug"; empty once the game is over.
  std::string amZugText() const;
  // Why the latest move was refused, in German; empty when none was.
  std::string grundText() const;
  // Shown with the promotion pieces while a choice runs.
  static constexpr const char* kUmwandlungsHinweis =
      "Figur wählen oder \"Annehmen\" drücken: erst dann wird der Zug gespeichert und gesendet.";

  // Moves on the board that neither the save file nor the load file holds.
  bool hasUnsavedMoves() const;
  // Asks before such moves are thrown away; true when they may go (or there
  // are none). question names what is about to happen.
  bool confirmDiscard(const std::string& question);

  // --- the games in the games folder --------------------------------------------
  // The list of the "Partien" window, with the board's game marked.
  GamesList& gamesList() { return gamesList_; }
  // Reads the games folder's index (brought in line with its game files)
  // into the list; after each receipt, send, load and new game.
  void refreshGames();
  // The file of the board's game as the folder's index knows it (bare
  // name); empty when the board shows none of them.
  std::string shownGameFile() const;
  // A game of the folder onto the board, the player's side down, its
  // opponent in the mail fields; asks first when moves on the board would
  // go. False when the player kept the board or the file is no game of the
  // folder.
  bool openGame(const std::string& file);
  // "Neue Partie": an empty board for a new game with this opponent, in a
  // file of its own beside the other games with the same address (the
  // opponent field's when address is empty). Asks first like openGame.
  bool newGameWith(const std::string& address);

  // The settings as read at start-up (for tests and diagnostics).
  SettingsStore& settings() { return settings_; }

  // Called after every handler, so the window redraws what changed.
  std::function<void()> onChange;
  void changed() {
    if (onChange) onChange();
  }

 private:
  void openSettingsKey();
  void readSettings();
  void writeSettings();
  // The values writeSettings stores, by name.
  SettingsStore::Key settingsToStore();

 public:
  // A row of the settings table (schach_form.cpp): adding a setting is adding a row.
  struct Setting;

 private:
  std::vector<Setting> settingsTable();
  void setPanels(bool right, bool mail, bool compact);
  void enterGamesFolder();
  static bool exists(const std::string& path);
  void receiptClosed();
  void setUpReceipt();
  // Starts the receipt once the receive settings name a server, a user and
  // a password; else shows the settings window, and the receipt follows
  // when it is closed with a server.
  void startReceipt();
  mailplay::ReceiptSetup receiptSetup();
  void startImapReceipt(const mailplay::ReceiptSetup& setup);
  void imapReceiptDone(const mailplay::ReceiptResult& r);
  // The push of an IMAP account: started once its settings are complete,
  // stopped with the automatic receipt. True: it runs.
  bool startPush();
  void stopPush();
  void settingsWindowClosed();
  // Applies a received game file: loads it, turns the board to the player's
  // side, takes the sender as opponent and keeps the load name.
  void takeReceivedGame(const std::string& fileName, const mailplay::ReceiptResult& r);
  std::string deliveredEnd(const mailplay::ReceiptResult& r, const std::vector<std::string>& boardAtStart);
  std::string heldEnd(const mailplay::ReceiptResult& r);
  // The load name and the mail bar's names and addresses into the settings at
  // once: a crash after a mail must not hide the move or lose the addresses.
  void storeLoadName();
  void storeLoadName(const std::string& name);

  // Where the program was started, once it moved to the games folder:
  // file names on the command line are relative to it.
  std::string startFolder_;
  EventLoop& loop_;
  Dialogs& dialogs_;
  SettingsStore settings_;
  // Stored values that could not be read, and what the form held for every
  // value once started, before the player changed anything.
  std::set<std::string> unread_;
  SettingsStore::Key asStarted_;
  std::unique_ptr<game::SchachGame> game_;
  std::unique_ptr<files::GameFiles> files_;
  std::unique_ptr<files::Clocks> clocks_;
  BoardView board_;
  std::unique_ptr<MoveInput> moveInput_;
  std::unique_ptr<mailplay::TPOP3ExcercizerForm> startupReceive_;
  std::unique_ptr<mailplay::TPOP3ExcercizerForm> receipt_;
  std::unique_ptr<mailplay::ImapReceipt> imapReceipt_;
  std::unique_ptr<mailplay::ImapReceipt> push_;
  mailplay::ReceiptResult lastReceipt_;
  // Strangers' move mails the player declined: automatic receipts do not ask
  // again; "&Empfangen" does.
  std::set<std::string> declinedStrangers_;
  // The games receipts loaded in this run: a copy the server kept is not loaded again.
  std::set<std::string> loadedGames_;
  bool fromTimer_ = false;  // the running BitBtn1Click came from Timer4
  bool receiptWanted_ = false;  // "&Empfangen" waits for the settings window
  std::vector<std::string> boardAtReceipt_;  // the board's moves when the running receipt started
  std::string boardFileAtReceipt_;  // the file of the board's game then (bare name; empty: none)
  std::string receiptHost_;  // the server of the running receipt
  // Lets a call posted to the loop see whether this window still exists.
  LifeToken life_;
  bool sending_ = false;  // a send window is open
  GamesList gamesList_;
};

// The status line's text for the end of a receipt, in plain words; host is
// the server it asked.
std::string receiptStatusText(const mailplay::ReceiptResult& r, const std::string& host = {});
// What the status line says while a receipt runs, for a step the receive
// window reports in the protocol's words; empty when it says nothing new.
std::string receiptProgressText(const std::string& protocolStatus, const std::string& host);
// The greeting of a move mail, from the decoded text of its parts (the
// ".txt" a receipt writes): its first text part, as plain UTF-8 text of at
// most maxChars characters; empty when there is none.
std::string greetingOf(const std::string& decodedText, std::size_t maxChars);

}  // namespace pp::app
