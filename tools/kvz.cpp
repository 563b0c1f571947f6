// kvz: a game file seen as the program sees it. fen, moves, pgn and frompgn
// play the file's moves by the rules of the game value, as a load reads them;
// check and resave load it as the window's load does, which plays each line
// by the game value too and sets the board from it. Nothing is judged twice.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "pp/game/fen.h"
#include "pp/game/position.h"
#include "pp/files/file_io.h"
#include "pp/files/game_files.h"
#include "pp/files/pgn.h"
#include "pp/game/rules.h"
#include "pp/game/SchachGame.h"
#include "pp/mailplay/fit.h"
#include "pp/mailplay/receive_mail.h"
#include "pp/platform/dialogs.h"
#include "pp/platform/poll_loop.h"
#include "pp/platform/text.h"
#include "mailcheck.h"

namespace {

constexpr char kUsage[] =
    "Usage: kvz COMMAND FILE...\n"
    "Checks, replays and cleans game files (*.kvz).\n"
    "\n"
    "  kvz check FILE       print the lines a load would refuse, one per line,\n"
    "                       then those it plays as another move than they name\n"
    "                       (\"B e2 - e4 -> H2-H4\")\n"
    "  kvz fen FILE         print the position after the replay as one FEN line\n"
    "  kvz moves FILE       print every move the side to move may make (\"E2-E4\")\n"
    "  kvz resave IN OUT    load IN as the program does and write OUT as it saves\n"
    "                       (OUT \"-\": standard output)\n"
    "  kvz mail MAIL [OUT] [--game CURRENT.kvz]\n                       tell what a mail receipt makes of a saved mail (.eml):\n"
    "                       lines \"chess: yes\" or \"chess: no (reason)\", \"sender:\",\n"
    "                       \"name:\", \"move:\" (the game's last move) and \"file:\"; with\n"
    "                       OUT write its game file; with --game CURRENT.kvz one\n"
    "                       more line \"fits: continues N\", \"fits: same\",\n"
    "                       \"fits: older N\" or \"fits: diverges N\" (half-move N)\n"
    "  kvz pgn FILE... [--white NAME] [--black NAME]\n"
    "                       print the games as PGN, one after another in one\n"
    "                       text (names \"?\" unless given)\n"
    "  kvz frompgn IN.pgn OUT.kvz [--game N]\n"
    "                       read the N-th game (default 1) of a PGN file, check\n"
    "                       every move and write the game file the program saves\n"
    "  kvz frompgn IN.pgn --all DIR\n"
    "                       the same for every game, written as DIR/0001.kvz,\n"
    "                       0002.kvz, ... in file order; a refused game is named\n"
    "                       with its number and move and not written\n"
    "  kvz perft FEN DEPTH  count the move paths of DEPTH half-moves from the\n"
    "                       position FEN (\"startpos\": the start); the last line\n"
    "                       reads \"nodes: N\", the one before it the time taken\n"
    "  kvz mailcheck [--smtp HOST:PORT] [--pop3 HOST:PORT] [--imap HOST:PORT]\n"
    "                [--security none|starttls|tls] [--ca FILE] [--user NAME]\n"
    "                       connect, encrypt and log in as the mail windows'\n"
    "                       \"Verbindung testen\" does (their settings files unless\n"
    "                       a server is given), one line per step: \"connect\",\n"
    "                       \"tls VERSION CIPHER\", \"certificate SUBJECT\", \"login\",\n"
    "                       each with ok or the reason; the password from standard\n"
    "                       input, else the keyring. Sends and deletes nothing\n"
    "  kvz --help           show this text\n"
    "\n"
    "Exit status: 0 success; 1 \"check\" found refused lines, \"mail\" read\n"
    "no move mail, \"frompgn\" refused the game (nothing is written then)\n"
    "or one of the games (with --all), or\n"
    "\"mailcheck\" found a step refused;\n"
    "2 a missing or unreadable file, an output that cannot be written, or a\n"
    "wrong command line.\n";

int usageError(const std::string& what) {
  std::cerr << "kvz: " << what << "\n" << kUsage;
  return 2;
}

// A window's game logic without a window: the load runs on it.
using Board = pp::files::HeadlessGame;

bool load(Board& b, const std::string& path) {
  pp::FileResult r = pp::files::readWholeFile(path);
  if (!r.ok) {
    std::cerr << "kvz: cannot read " << path << ": " << r.error << "\n";
    return false;
  }
  b.files.LoadName = path;
  b.files.replay(r.bytes, true);
  return true;
}

std::string squareName(pp::game::Square s) { return pp::game::squareText(s.x, s.y); }

// A saved mail judged as a receipt judges it; with "--game CURRENT" also how
// its game fits the player's game in CURRENT (none when it is missing).
int mail(std::vector<std::string> args) {
  std::optional<std::string> current;
  if (const auto g = std::find(args.begin(), args.end(), "--game"); g != args.end()) {
    if (g + 1 == args.end()) return usageError("--game needs a file");
    current = *(g + 1);
    args.erase(g, g + 2);
  }
  if (args.size() != 2 && args.size() != 3) return usageError("wrong number of arguments for 'mail'");
  // Larger files are no mails a receipt would take; reading stops there.
  constexpr std::size_t kMaxMail = 64u << 20;
  pp::FileResult in = pp::readWholeFile(args[1], kMaxMail);
  if (!in.ok) {
    std::cerr << "kvz: cannot read " << args[1] << ": " << in.error << "\n";
    return 2;
  }
  std::vector<std::string> mine;
  if (current) {
    const pp::FileResult c = pp::files::readWholeFile(*current);
    if (!c.ok && c.failure != pp::FileFailure::Missing) {
      std::cerr << "kvz: cannot read " << *current << ": " << c.error << "\n";
      return 2;
    }
    mine = pp::mailplay::gameMoveLines(c.bytes);
  }
  const pp::mailplay::DecodedMail d = pp::mailplay::decodeMail(in.bytes);
  const auto& h = d.head;
  const bool chess = h.verdict == pp::mailplay::MailVerdict::Chess;
  const pp::mailplay::ReceivedGame game = pp::mailplay::judgeReceivedGame(d.gameFile, mine, h.moveText);
  // The game's own last move, as the receipt names it; the subject's only
  // where there is no game.
  std::string move = chess ? game.moveText : h.moveText;
  if (!move.empty() && move.front() == ' ') move.erase(0, 1);
  std::cout << (chess ? std::string("chess: yes") : "chess: no (" + std::string(pp::mailplay::verdictReason(h.verdict)) + ")")
            << "\nsender: " << h.sender << "\nname: " << h.name << "\nmove: " << pp::escapedControls(move)
            << "\nfile: " << (h.fileBase.empty() ? std::string() : h.fileBase + ".kvz") << "\n";
  if (chess && current) std::cout << "fits: " << pp::mailplay::fitWords(game.fit) << "\n";
  if (chess && args.size() == 3) {
    pp::FileResult w = pp::writeFileAtomic(args[2], d.gameFile);
    if (!w.ok) {
      std::cerr << "kvz: cannot write " << args[2] << ": " << w.error << "\n";
      return 2;
    }
  }
  return chess ? 0 : 1;
}

int flushed(int status) {
  // A script must not take a cut-off listing for the whole one.
  if (!std::cout.flush()) {
    std::cerr << "kvz: cannot write the output\n";
    return 2;
  }
  return status;
}

int pgnCommand(const std::vector<std::string>& args) {
  pp::files::PgnTags tags;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--white" || args[i] == "--black") && i + 1 < args.size()) {
      (args[i] == "--white" ? tags.white : tags.black) = args[i + 1];
      ++i;
    } else if (args[i].rfind("--", 0) != 0) {
      files.push_back(args[i]);
    } else {
      return usageError("wrong arguments for 'pgn'");
    }
  }
  if (files.empty()) return usageError("wrong number of arguments for 'pgn'");
  // Every file is read before anything is printed: a missing one spoils no half-written output.
  std::vector<std::string> bytes;
  for (const std::string& file : files) {
    pp::FileResult r = pp::files::readWholeFile(file);
    if (!r.ok) {
      std::cerr << "kvz: cannot read " << file << ": " << r.error << "\n";
      return 2;
    }
    bytes.push_back(std::move(r.bytes));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const pp::files::PgnExport e = pp::files::pgnOfGameFile(bytes[i], tags);
    if (e.refusedAt)
      std::cerr << "kvz: " << files[i] << ": half-move " << e.refusedAt
                << " breaks the rules; the moves end before it\n";
    if (i > 0) std::cout << "\n";
    std::cout << e.text;
  }
  return flushed(0);
}

std::string refusal(const pp::files::PgnImport& p, std::size_t game) {
  using pp::files::PgnFehler;
  const std::string move = std::to_string(p.zugnummer) + (p.weiss ? ". " : "... ") + p.zug;
  switch (p.fehler) {
    case PgnFehler::Keiner: return {};
    case PgnFehler::ZuGross: return "the file is larger than a PGN file this program reads";
    case PgnFehler::KeinePartie:
      return "there is no game " + std::to_string(game) + " (the file holds " + std::to_string(p.partien) + ")";
    case PgnFehler::FenStellung:
      return "the game starts from a set-up position (FEN tag), which a game file cannot hold";
    case PgnFehler::Syntax: return "the PGN text is broken in line " + std::to_string(p.zeile);
    case PgnFehler::Unlesbar: return "move " + move + " is not a move in SAN";
    case PgnFehler::Illegal: return "move " + move + " is not legal";
    case PgnFehler::Mehrdeutig: return "move " + move + " is ambiguous";
    case PgnFehler::ZuLang: return "the game is longer than a game file holds";
  }
  return "the game was refused";
}

// Every game of a PGN file into its own game file in dir.
int fromPgnAll(const std::string& in, const std::string& dir) {
  pp::FileResult r = pp::readWholeFile(in, pp::files::kMaxPgnSize);
  if (!r.ok) {
    std::cerr << "kvz: cannot read " << in << ": " << r.error << "\n";
    return 2;
  }
  const std::vector<pp::files::PgnImport> games = pp::files::pgnImportAll(r.bytes);
  int status = 0;
  std::vector<pp::FileWrite> writes;
  for (std::size_t i = 0; i < games.size(); ++i) {
    const pp::files::PgnImport& p = games[i];
    if (p.fehler != pp::files::PgnFehler::Keiner) {
      const bool whole = p.fehler == pp::files::PgnFehler::Syntax || p.fehler == pp::files::PgnFehler::ZuGross;
      std::cerr << "kvz: " << in << ": " << (whole ? std::string() : "game " + std::to_string(i + 1) + ": ")
                << refusal(p, i + 1) << "; not written\n";
      status = 1;
      continue;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.kvz", i + 1);
    writes.push_back({dir + "/" + name, p.kvz});
  }
  if (writes.empty()) return status;
  if (std::error_code ec; !std::filesystem::is_directory(dir) && !std::filesystem::create_directory(dir, ec)) {
    std::cerr << "kvz: cannot make the folder " << dir << ": " << ec.message() << "\n";
    return 2;
  }
  // All games flushed to the disk together: one wait instead of one per game.
  const std::vector<pp::FileResult> written = pp::writeFilesAtomic(writes);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (written[i].ok) continue;
    std::cerr << "kvz: cannot write " << writes[i].path << ": " << written[i].error << "\n";
    status = 2;
  }
  return status;
}

int fromPgnCommand(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::size_t game = 1;
  bool all = false, gameGiven = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--all") {
      all = true;
    } else if (args[i] == "--game" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos || std::stoul(n) == 0)
        return usageError("--game wants a number from 1");
      game = std::stoul(n);
      gameGiven = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return usageError("wrong number of arguments for 'frompgn'");
  if (all && gameGiven) return usageError("--all and --game do not go together");
  if (all) return fromPgnAll(files[0], files[1]);
  pp::FileResult r = pp::readWholeFile(files[0], pp::files::kMaxPgnSize);
  if (!r.ok) {
    std::cerr << "kvz: cannot read " << files[0] << ": " << r.error << "\n";
    return 2;
  }
  const pp::files::PgnImport p = pp::files::pgnImport(r.bytes, game);
  if (p.fehler != pp::files::PgnFehler::Keiner) {
    std::cerr << "kvz: " << files[0] << ": " << refusal(p, game) << "; nothing written\n";
    return 1;
  }
  if (const pp::FileResult w = pp::writeFileAtomic(files[1], p.kvz); !w.ok) {
    std::cerr << "kvz: cannot write " << files[1] << ": " << w.error << "\n";
    return 2;
  }
  return 0;
}

// fen and moves: the file's moves played by the rules, as a load plays them.
int positionCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) return usageError("wrong number of arguments for '" + args[0] + "'");
  pp::FileResult r = pp::files::readWholeFile(args[1]);
  if (!r.ok) {
    std::cerr << "kvz: cannot read " << args[1] << ": " << r.error << "\n";
    return 2;
  }
  const pp::files::PlayedGameFile f = pp::files::playGameFile(r.bytes);
  if (args[0] == "fen") {
    std::cout << f.game.position().fen() << "\n";
  } else {
    // A promotion is one move of the pawn, whatever it becomes.
    pp::game::Square from, to;
    for (const pp::game::Move& m : f.game.legalMoves()) {
      if (m.from == from && m.to == to) continue;
      from = m.from;
      to = m.to;
      std::cout << squareName(m.from) << "-" << squareName(m.to) << "\n";
    }
  }
  return flushed(0);
}

int perftCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) return usageError("wrong number of arguments for 'perft'");
  const auto pos = args[1] == "startpos" ? std::optional(pp::game::Position::start())
                                         : pp::game::Position::fromFen(args[1]);
  if (!pos) return usageError("not a position: '" + args[1] + "'");
  const std::string& d = args[2];
  if (d.empty() || d.size() > 2 || d.find_first_not_of("0123456789") != std::string::npos)
    return usageError("DEPTH wants a number from 0 to 99");
  const auto t0 = std::chrono::steady_clock::now();
  const std::uint64_t n = pos->perft(std::stoi(d));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("time: %.3f s (%.1f M nodes/s)\nnodes: %llu\n", s, s > 0 ? double(n) / s / 1e6 : 0.0,
              static_cast<unsigned long long>(n));
  return 0;
}

}  // namespace

// kvz games, in games_command.cpp; its lines follow the help text.
int gamesCommand(const std::vector<std::string>& args, int (*usageError)(const std::string&));
extern const char kGamesUsage[];

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command given");
  const std::string& cmd = args[0];
  if (cmd == "games") return gamesCommand(args, usageError);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kUsage << kGamesUsage;
    return 0;
  }
  if (cmd == "mail") return flushed(mail(args));
  if (cmd == "pgn") return pgnCommand(args);
  if (cmd == "mailcheck") return mailCheckCommand(args, usageError);
  if (cmd == "frompgn") return fromPgnCommand(args);
  if (cmd == "perft") return perftCommand(args);
  if (cmd == "fen" || cmd == "moves") return positionCommand(args);
  const bool one = cmd == "check";
  if (!one && cmd != "resave") return usageError("unknown command '" + cmd + "'");
  if (args.size() != (one ? 2u : 3u)) return usageError("wrong number of arguments for '" + cmd + "'");

  Board b;
  if (!load(b, args[1])) return 2;

  int status = 0;
  if (cmd == "check") {
    for (const auto& line : b.files.refusedLines()) std::cout << pp::escapedControls(line) << "\n";
    // A square outside the board lands on its edge: the line plays a move
    // its text does not name.
    for (const auto& m : b.files.misreadLines())
      std::cout << pp::escapedControls(m.line) << " -> " << squareName(m.from) << "-" << squareName(m.to) << "\n";
    status = b.files.refusedLines().empty() && b.files.misreadLines().empty() ? 0 : 1;
  } else if (args[2] == "-") {
    std::cout << b.files.fileBytes();
  } else {
    if (const pp::FileResult w = pp::writeFileAtomic(args[2], b.files.fileBytes()); !w.ok) {
      std::cerr << "kvz: cannot write " << args[2] << ": " << w.error << "\n";
      return 2;
    }
  }
  return flushed(status);
}
