// A headless copy of the program for the game by mail: one player with the
// main window's model, its own working folder, configuration folder and
// mailbox, sending through the real SMTP server and fetching through the
// real POP3 server exactly as the window's buttons do. It plays its side of a
// scripted game and at the end writes what it saw to a result file.
//
//   app_mail_player --role white|black --dir D --config C --host H
//       --smtp-port P --pop3-port Q --user U --password PW --me ADDR
//       --name NAME --opponent ADDR --opponent-name NAME --script MOVES
//       [--auto] [--timeout MS] [--smtp-security S --pop3-security S --ca FILE]
//       [--cleanup] [--role2 white|black --script2 MOVES] --out R
//
// A player may be killed at any moment and started again with the same
// arguments: it takes up the game from what its program kept on disk. A
// move of its own that it cannot know to have gone out (no record in
// "sent.txt" of its folder) is sent again at start; the receiver's fit rule
// takes the copy as a duplicate. --cleanup plays nothing: it only fetches
// until no move mail is left (what a kill left on the server).
//
// S: the mail windows' "Verschlüsselung" ("keine", "STARTTLS", "SSL/TLS").
//
// MOVES: "E2E4 E7E5 G7H8=S ..." for both sides; a letter after "=" picks the
// promoted piece. Without --auto the player presses "&Senden" after each of
// its moves and "&Empfangen" while it waits; with --auto the box
// "automatisch senden und empfangen" is ticked and the player only moves.
// With --role2 the player plays a second game with the same opponent at the
// same time, by the buttons: the side that is White there begins it with
// "Neue Partie" once the first game's file is there, and each player opens
// from the games folder whichever game waits for its move. The result file
// then holds both games' move lines as their files have them.
// Time runs on a test clock: while nothing happens on the wire it jumps on,
// so the receipt's one-second steps and the minute of the automatic receipt
// cost no real time.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pp/app/schach_form.h"
#include "pp/game/fen.h"
#include "pp/mailplay/fit.h"
#include "pp/platform/file_io.h"
#include "pp/platform/ini_file.h"
#include "game_going_moves.h"
#include "pp/platform/poll_loop.h"

namespace {

using pp::files::test::candidateIndex;
using Steady = std::chrono::steady_clock;

struct Options {
  std::map<std::string, std::string> v;
  bool autoMail = false;
  bool cleanup = false;
  std::vector<std::string> script;
  std::string get(const std::string& k) const {
    auto it = v.find(k);
    return it == v.end() ? std::string() : it->second;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--auto") {
      o.autoMail = true;
    } else if (a == "--cleanup") {
      o.cleanup = true;
    } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
      o.v[a.substr(2)] = argv[++i];
    } else {
      std::cerr << "app_mail_player: unknown option " << a << "\n";
      return 2;
    }
  }
  {
    std::istringstream in(o.get("script"));
    for (std::string m; in >> m;) o.script.push_back(m);
  }
  const bool white = o.get("role") == "white";
  const int total = int(o.script.size());
  const int timeoutMs = o.get("timeout").empty() ? 120000 : std::atoi(o.get("timeout").c_str());
  if (o.get("dir").empty() || o.get("config").empty() || o.get("out").empty() || total == 0) return 2;

  std::filesystem::current_path(o.get("dir"));
  const std::string conf = o.get("config") + "/partiepost";
  {
    pp::IniFile send(conf + "/partiepost.ini");
    send.writeString("Data", "HostName", o.get("host"));
    send.writeString("Data", "Port", o.get("smtp-port"));
    send.writeString("Data", "AuthType", "smtpAuthNone");
    if (!o.get("smtp-security").empty()) send.writeString("Data", "Security", o.get("smtp-security"));
    if (!o.get("ca").empty()) send.writeString("Data", "CAFile", o.get("ca"));
    pp::IniFile receive(conf + "/MAILRCV.INI");
    receive.writeString("Data", "Host", o.get("host"));
    receive.writeString("Data", "Port", o.get("pop3-port"));
    receive.writeString("Data", "UserName", o.get("user"));
    receive.writeString("Data", "Password", o.get("password"));
    if (!o.get("pop3-security").empty()) receive.writeString("Data", "Security", o.get("pop3-security"));
    if (!o.get("ca").empty()) receive.writeString("Data", "CAFile", o.get("ca"));
    // IMAP: the receipt's port is the IMAP one, and the push replaces the poll.
    if (!o.get("protocol").empty()) receive.writeString("Data", "Protocol", o.get("protocol"));
    std::string error;
    if (!send.save(&error) || !receive.save(&error)) {
      std::cerr << "app_mail_player: " << error << "\n";
      return 2;
    }
  }

  pp::ManualClock clock;
  pp::PollLoop loop(clock);
  pp::HeadlessDialogs dialogs;
  pp::app::TSchach_Form form(loop, dialogs, conf + "/settings.conf");
  form.sendIniPath = conf + "/partiepost.ini";
  form.FormCreate();
  form.FormShow({});
  form.EmailMeineEdit.text = o.get("me");
  form.Edit1.text = o.get("name");
  form.EmailGegnerEdit().text = o.get("opponent");
  form.Edit3.text = o.get("opponent-name");
  auto& game = form.game();
  auto& s = game.state();

  std::vector<std::string> problems;
  int sends = 0, receipts = 0, delivered = 0, emptyReceipts = 0;
  auto plies = [&] { return int(s.ListBox1.items.size() + s.ListBox2.items.size()); };
  // The half-moves of the newest game this player knows went out.
  auto sentPlies = [&] {
    std::ifstream in("sent.txt");
    int n = -1;
    return in >> n ? n : -1;
  };
  auto recordSent = [&] {
    {
      std::ofstream out("sent.txt.tmp", std::ios::trunc);
      out << plies() << "\n";
    }
    std::rename("sent.txt.tmp", "sent.txt");
  };
  std::string receiptLog;  // each receipt's end and status line, for a failure's message
  form.showSendWindow = [&](pp::mailplay::TSmtpTestForm& w) {
    try {
      w.SendenClick();
    } catch (const std::exception& e) {
      problems.push_back(std::string("send: ") + e.what());
    }
    loop.runUntil([&] { return !w.Visible || w.Senden.enabled; }, std::chrono::seconds(20));
    if (w.sendState() == pp::mailplay::SendState::Sent) {
      ++sends;
      recordSent();
    } else {
      problems.push_back("send: " + w.StatusLabel.caption);
      w.BitBtn1Click();
    }
  };
  form.onReceiptDone = [&](const pp::mailplay::ReceiptResult& r) {
    ++receipts;
    if (r.delivered) ++delivered;
    if (r.end == pp::mailplay::ReceiptResult::End::NoMoveMail) ++emptyReceipts;
    receiptLog += " [" + std::to_string(int(r.end)) + (r.delivered ? " delivered" : "") + " " +
                  form.Label14.caption + "]";
    if (r.end == pp::mailplay::ReceiptResult::End::Failed || r.end == pp::mailplay::ReceiptResult::End::TimedOut)
      problems.push_back("receipt: " + pp::app::receiptStatusText(r));
  };
  if (o.autoMail) {
    game.CheckBox3.setChecked(true);
    if (!white) form.SpeedButton6Click();  // waits for the first move
  }

  std::map<int, std::string> fens;  // the board after each ply this player saw
  auto turn = [&](std::function<void()> fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      problems.push_back(std::string("handler: ") + e.what());
    }
  };
  // A running receipt's next step is due on its timer once the last one is
  // done; time jumps on while nothing happens on the wire.
  auto stepReceipt = [&](bool ran) {
    const auto* w = form.receiptWindow();
    if (w && w->StepReady)
      turn([&] { loop.advance(pp::Millis(1000)); });
    else if (!ran)
      turn([&] { loop.advance(pp::Millis(200)); });
  };
  auto play = [&](const std::string& m) {
    game.clickSquare({m[0] - 'A' + 1, m[1] - '0'});
    game.clickSquare({m[2] - 'A' + 1, m[3] - '0'});
    if (game.Timer1.enabled()) {
      const int ticks = m.size() >= 6 && m[4] == '=' ? candidateIndex(m[5]) : 0;
      for (int t = 0; t < ticks; ++t) game.Timer1Timer();
      game.Button3Click();
    }
  };
  if (!o.get("role2").empty()) {
    // Two games with one opponent: "<opponent>.kvz" and the one beside it.
    struct Game {
      std::string file;
      bool white;
      std::vector<std::string> script;
    };
    std::vector<Game> games(2);
    games[0] = {o.get("opponent") + ".kvz", white, o.script};
    games[1] = {o.get("opponent") + ".kvz-2.kvz", o.get("role2") == "white", {}};
    {
      std::istringstream in(o.get("script2"));
      for (std::string m; in >> m;) games[1].script.push_back(m);
    }
    auto fileMoves = [](const std::string& file) {
      return pp::mailplay::gameMoveLines(pp::readWholeFile(file, 1 << 20).bytes);
    };
    auto onBoard = [&]() -> int {
      const std::string shown = form.shownGameFile();
      for (int g = 0; g < 2; ++g)
        if (shown == games[std::size_t(g)].file) return g;
      return form.boardMoves().empty() ? -1 : 0;  // the first game before its file is there
    };
    int wrongBoard = 0;
    std::string shownBefore;  // the board's game and moves when the receipt began
    std::vector<std::string> boardBefore;
    form.onReceiptDone = [&](const pp::mailplay::ReceiptResult& r) {
      ++receipts;
      if (r.delivered) ++delivered;
      if (r.end == pp::mailplay::ReceiptResult::End::Failed || r.end == pp::mailplay::ReceiptResult::End::TimedOut)
        problems.push_back("receipt: " + pp::app::receiptStatusText(r));
      // The board shows a game whose moves its file holds: a move of the
      // other game must not have landed on it.
      const int g = onBoard();
      if (g >= 0 && std::filesystem::exists(games[std::size_t(g)].file) &&
          fileMoves(games[std::size_t(g)].file) != form.boardMoves())
        ++wrongBoard;
      // A move of the game not on the board leaves the board as it was.
      if (r.delivered && !shownBefore.empty() && r.gameFileName != shownBefore &&
          (form.shownGameFile() != shownBefore || form.boardMoves() != boardBefore))
        ++wrongBoard;
    };
    auto done = [&](int g) {
      const Game& x = games[std::size_t(g)];
      return int(fileMoves(x.file).size()) >= int(x.script.size());
    };
    auto myTurn = [&](int g) {
      const Game& x = games[std::size_t(g)];
      const auto moves = fileMoves(x.file);
      if (int(moves.size()) >= int(x.script.size())) return false;
      if (!std::filesystem::exists(x.file)) return g == 0 ? x.white : x.white && std::filesystem::exists(games[0].file);
      return (moves.size() % 2 == 0) == x.white;
    };
    const auto until = Steady::now() + std::chrono::milliseconds(timeoutMs);
    auto lastEnd = Steady::now();
    bool was = false;
    while (Steady::now() < until) {
      bool ran = false;
      turn([&] { ran = loop.runOnce(pp::Millis(10)); });
      const bool receiving = form.receiptRunning();
      if (was && !receiving) lastEnd = Steady::now();
      was = receiving;
      if (receiving) {
        stepReceipt(ran);
        continue;
      }
      if (done(0) && done(1)) break;
      int g = -1;
      for (int k = 0; k < 2 && g < 0; ++k)
        if (myTurn(k)) g = k;
      if (g >= 0) {
        Game& x = games[std::size_t(g)];
        if (onBoard() != g || (g == 1 && !std::filesystem::exists(x.file))) {
          bool ok = false;
          if (std::filesystem::exists(x.file))
            turn([&] { ok = form.openGame(x.file); });
          else if (g == 1)
            turn([&] { ok = form.newGameWith(o.get("opponent")); });
          else
            ok = true;  // the first game on the fresh board
          if (!ok || (std::filesystem::exists(x.file) && form.shownGameFile() != x.file)) {
            problems.push_back("could not open " + x.file + " (" + form.shownGameFile() + ")");
            break;
          }
        }
        const int n = plies();
        const std::string m = x.script[std::size_t(n)];
        turn([&] { play(m); });
        if (plies() != n + 1) {
          problems.push_back("move refused in " + x.file + ": " + m + " (" + s.Label2.caption + ")");
          break;
        }
        turn([&] { form.BitBtn2Click(); });
        if (fileMoves(x.file).size() != std::size_t(n + 1)) problems.push_back("not saved to " + x.file + ": " + m);
        continue;
      }
      if (Steady::now() - lastEnd > std::chrono::milliseconds(30)) {
        shownBefore = form.shownGameFile();
        boardBefore = form.boardMoves();
        turn([&] { form.BitBtn1Click(); });
        continue;
      }
      if (!ran) turn([&] { loop.advance(pp::Millis(200)); });
    }
    std::ofstream out(o.get("out") + ".tmp", std::ios::binary);
    for (int g = 0; g < 2; ++g) {
      out << "game" << g + 1 << ":";
      for (const auto& l : fileMoves(games[std::size_t(g)].file)) out << " [" << l << "]";
      out << "\n";
    }
    out << "sends: " << sends << "\nreceipts: " << receipts << "\ndelivered: " << delivered << "\n";
    out << "wrongboard: " << wrongBoard << "\n";
    for (const auto& m : dialogs.messages) problems.push_back("message: " + m.text);
    out << "problems:";
    for (const auto& p : problems) out << " [" << p << "]";
    out << "\n";
    out.close();
    std::rename((o.get("out") + ".tmp").c_str(), o.get("out").c_str());
    return done(0) && done(1) && problems.empty() && wrongBoard == 0 ? 0 : 1;
  }
  // The program must show again every move it had sent before a kill; what
  // it forgot, the script would only play afresh.
  auto lost = [&](const std::string& what) {
    std::ofstream("lost.txt", std::ios::app) << what << "\n";
    problems.push_back(what);
  };
  if (sentPlies() > plies())
    lost("after the start the board has " + std::to_string(plies()) + " half-moves, " +
         std::to_string(sentPlies()) + " were sent");
  // Our own newest move that may not have gone out before a kill.
  if (plies() > 0 && s.WeissAmZug != white && sentPlies() < plies()) turn([&] { form.BitBtn2Click(); });
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  auto lastReceiptEnd = Steady::now();
  bool wasReceiving = false;
  while (Steady::now() < deadline) {
    bool ran = false;
    turn([&] { ran = loop.runOnce(pp::Millis(10)); });
    const int n = plies();
    if (!fens.count(n)) fens[n] = pp::game::positionFen(s);
    // A push between its requests is a receipt too: the board may show its
    // move (by the file's poll) before the mail is marked and filed.
    const bool receiving = form.receiptRunning() || (form.push() && !form.push()->idling());
    if (wasReceiving && !receiving) lastReceiptEnd = Steady::now();
    wasReceiving = receiving;
    if (!o.cleanup && n >= total && !receiving) break;
    if (o.cleanup && emptyReceipts > 0 && !receiving) break;
    if (receiving) {
      stepReceipt(ran);
      continue;
    }
    if (!o.cleanup && s.WeissAmZug == white && n < total) {
      const std::string& m = o.script[std::size_t(n)];
      if (sentPlies() > n) lost("half-move " + std::to_string(n + 1) + " played again after it was sent");
      turn([&] {
        game.clickSquare({m[0] - 'A' + 1, m[1] - '0'});
        game.clickSquare({m[2] - 'A' + 1, m[3] - '0'});
        if (game.Timer1.enabled()) {
          const int ticks = m.size() >= 6 && m[4] == '=' ? candidateIndex(m[5]) : 0;
          for (int t = 0; t < ticks; ++t) game.Timer1Timer();
          game.Button3Click();
        }
      });
      if (plies() != n + 1) {
        problems.push_back("move refused: " + m + " (" + s.Label2.caption + ")");
        break;
      }
      fens[n + 1] = pp::game::positionFen(s);
      if (!o.autoMail) turn([&] { form.BitBtn2Click(); });
      continue;
    }
    // Waiting for the other side's move.
    if ((o.cleanup || !o.autoMail) && Steady::now() - lastReceiptEnd > std::chrono::milliseconds(30)) {
      turn([&] { form.BitBtn1Click(); });
      continue;
    }
    if (!ran) turn([&] { loop.advance(pp::Millis(o.autoMail ? 5000 : 200)); });
  }

  std::ofstream out(o.get("out") + ".tmp", std::ios::binary);
  out << "white:";
  for (auto it = s.ListBox1.items.rbegin(); it != s.ListBox1.items.rend(); ++it) out << " [" << *it << "]";
  out << "\nblack:";
  for (auto it = s.ListBox2.items.rbegin(); it != s.ListBox2.items.rend(); ++it) out << " [" << *it << "]";
  out << "\nfen: " << pp::game::positionFen(s) << "\n";
  for (const auto& [ply, fen] : fens) out << "ply" << ply << ": " << fen << "\n";
  out << "sends: " << sends << "\nreceipts: " << receipts << "\ndelivered: " << delivered << "\n";
  out << "receiptlog:" << receiptLog << "\n";
  out << "messages: " << dialogs.messages.size() << "\n";
  for (const auto& m : dialogs.messages) problems.push_back("message: " + m.text);
  out << "refused: " << form.files().refusedLines().size() << "\n";
  out << "game: " << form.files().LoadName << "\n";
  out << "problems:";
  for (const auto& p : problems) out << " [" << p << "]";
  out << "\n";
  out.close();
  std::rename((o.get("out") + ".tmp").c_str(), o.get("out").c_str());
  return (o.cleanup || plies() >= total) && problems.empty() ? 0 : 1;
}
