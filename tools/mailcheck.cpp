// kvz mailcheck: the mail windows' "Verbindung testen" from a terminal.
// Connects, encrypts and logs in to the SMTP and the POP3 (or IMAP) server,
// prints one line per step, and sends or deletes nothing.

#include "mailcheck.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "pp/mailplay/mail_account.h"
#include "pp/mailplay/mail_settings.h"
#include "pp/mailplay/receive_window.h"
#include "pp/mailplay/smtp_test_form.h"
#include "pp/net/ImapProt.h"
#include "pp/net/Pop3Prot.h"
#include "pp/net/SmtpProt.h"
#include "pp/net/WSocket.h"
#include "pp/platform/ini_file.h"
#include "pp/platform/poll_loop.h"
#include "pp/platform/secret_memory.h"
#include "pp/platform/text.h"

#ifdef PP_KVZ_KEYRING
#include <QCoreApplication>

#include "pp/platform/qt_keyring.h"
#endif

namespace {

using namespace std::chrono_literals;
using pp::net::MailSecurity;

// How long each check waits for the server before it gives up.
constexpr pp::Millis kAnswerTimeout = 60s;

struct Server {
  std::string kind;  // "SMTP", "POP3" or "IMAP"
  std::string host, port, user;
  MailSecurity security = MailSecurity::None;
  std::string caFile;
  pp::net::TSmtpAuthType auth = pp::net::TSmtpAuthType::smtpAuthLogin;
  std::string settingsFile;   // where the server came from; empty: the command line
  std::string settingsProblem;  // what the file said that cannot be used
  bool needsPassword() const { return kind == "POP3" || auth != pp::net::TSmtpAuthType::smtpAuthNone; }
};

// "host:port"; false when it is not of that form.
bool splitHostPort(const std::string& text, Server& s) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  s.host = text.substr(0, colon);
  s.port = text.substr(colon + 1);
  return s.port.find_first_not_of("0123456789") == std::string::npos;
}

// A reply as a reason: without the code's "500 " or "-ERR " in front.
std::string reason(std::string text) {
  text = pp::trimmed(text);
  if (text.rfind("-ERR ", 0) == 0) text.erase(0, 5);
  if (text.size() > 4 && text.compare(0, 3, "500") == 0 && text[3] == ' ') text.erase(0, 4);
  return text.empty() ? "keine Antwort" : text;
}

// What a server said reaches the terminal with its control characters
// escaped, as `kvz check` shows a file's lines.
struct Steps {
  bool ok = true;
  void line(const std::string& step, const std::string& result) {
    std::cout << step << " " << pp::escapedControls(result) << "\n";
    if (result != "ok" && step != "tls" && step != "certificate") ok = false;
  }
  void failed(const std::string& step, const std::string& why) {
    std::cout << step << " " << pp::escapedControls(why) << "\n";
    ok = false;
  }
};

// The TLS and certificate lines once the connection got that far.
void tlsLines(Steps& steps, const Server& s, const pp::net::MailConnectionFacts& facts,
              const pp::net::TWSocket& socket, const std::string& failure) {
  if (s.security == MailSecurity::None) return;
  if (facts.tls) {
    steps.line("tls", facts.tls->version + " " + facts.tls->cipher);
    steps.line("certificate", facts.tls->subject);
    return;
  }
  using pp::net::TlsFailure;
  const TlsFailure kind = socket.TlsFailureKind();
  const bool certificate = kind == TlsFailure::Expired || kind == TlsFailure::SelfSigned ||
                           kind == TlsFailure::WrongName || kind == TlsFailure::Untrusted;
  steps.failed(certificate ? "certificate" : "tls", reason(failure));
}

// A password goes unencrypted to another machine only after a yes typed at
// the terminal; without one (input piped in) it does not go at all. Asked
// before connecting, so a no sends nothing.
bool plainLoginAllowed(const Server& s) {
  if (s.security != MailSecurity::None || pp::mailplay::isLocalHost(s.host)) return true;
  if (!::isatty(STDIN_FILENO)) return false;
  std::cout << "Die Verbindung zu " << s.host
            << " ist nicht verschlüsselt: das Passwort ginge lesbar über das Netz. Trotzdem anmelden? [j/N] "
            << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  answer = pp::asciiLower(pp::trimmed(answer));
  return answer == "j" || answer == "ja";
}

// Open on the server `s`, then the lines of what it came to (from what the
// client found on the way), then QUIT.
template <class Client>
bool runCheck(pp::PollLoop& loop, Client& cli, const Server& s, const std::optional<std::string>& password) {
  cli.Host = s.host;
  cli.Port = s.port;
  cli.Security = s.security;
  cli.TlsOptions.caFile = s.caFile;
  std::optional<std::uint16_t> done;
  cli.OnRequestDone = [&](auto&, auto, std::uint16_t e) { done = e; };
  std::cout << s.kind << " " << s.host << ":" << s.port << " (" << pp::net::MailSecurityName(s.security) << ")\n";
  Steps steps;
  if (!s.settingsProblem.empty()) {
    steps.failed("settings", s.settingsFile + ": " + s.settingsProblem);
    return false;
  }
  if (pp::trimmed(s.host).empty()) {
    steps.failed("settings", "kein " + s.kind + "-Server eingestellt" +
                                 (s.settingsFile.empty() ? std::string() : " (" + s.settingsFile + ")"));
    return false;
  }
  if (s.needsPassword() && !password) {
    steps.failed("login", "kein Passwort gespeichert für " + s.user + " bei " + s.host +
                              ": es kommt in den Schlüsselbund, sobald \"Verbindung testen\" im Mailfenster "
                              "gelingt; oder es hier über die Standardeingabe geben (kvz mailcheck ... < datei).");
    return false;
  }
  if (!plainLoginAllowed(s)) {
    steps.failed("login", "Die Verbindung zu " + s.host +
                              " ist nicht verschlüsselt: das Passwort wird nicht gesendet (--security starttls oder tls).");
    return false;
  }
  try {
    cli.Open();
  } catch (const std::exception& e) {
    steps.failed("connect", reason(e.what()));
    return false;
  }
  loop.runUntil([&] { return done.has_value(); }, kAnswerTimeout);
  const std::string failure = done ? cli.ErrorMessage() : "keine Antwort in " + pp::secondsText(kAnswerTimeout);
  // Over TLS from the first byte a refused certificate comes before any greeting.
  const bool tlsRefused = cli.Socket().TlsFailureKind() != pp::net::TlsFailure::None;
  const pp::net::MailConnectionFacts& facts = cli.Facts();
  if (!facts.greeted && !tlsRefused) {
    steps.failed("connect", reason(failure));
    return false;
  }
  steps.line("connect", "ok");
  tlsLines(steps, s, facts, cli.Socket(), failure);
  if (s.security != MailSecurity::None && !facts.tls) return false;
  if (done == 0u) steps.line("login", "ok");
  else steps.failed("login", reason(failure));
  if (cli.Connected()) {
    done.reset();
    try {
      if constexpr (requires { cli.Logout(); })
        cli.Logout();
      else
        cli.Quit();
      loop.runUntil([&] { return done.has_value(); }, 10s);
    } catch (const std::exception&) {
      // Nothing is left to do on a connection that cannot take QUIT.
    }
  }
  return steps.ok;
}

bool checkSmtp(const Server& s, const std::optional<std::string>& password) {
  pp::PollLoop loop;
  pp::net::TSmtpCli cli(loop);
  cli.Username = s.user;
  cli.Password = password.value_or("");
  cli.AuthType = s.auth;
  return runCheck(loop, cli, s, password);
}

bool checkPop3(const Server& s, const std::optional<std::string>& password) {
  pp::PollLoop loop;
  pp::net::TPop3Cli cli(loop);
  cli.UserName = s.user;
  cli.PassWord = password.value_or("");
  return runCheck(loop, cli, s, password);
}

// A server as a window's settings file has it, through the window's own table.
template <class Settings>
Server fromSettings(const char* kind, const std::string& path, const Settings& v, const std::string& problem) {
  Server s;
  s.kind = kind;
  s.host = v.host;
  s.port = v.port;
  s.user = v.user;
  s.security = pp::net::ParseMailSecurity(v.security).value_or(MailSecurity::None);
  s.caFile = v.caFile;
  s.settingsFile = path;
  s.settingsProblem = problem;
  return s;
}

bool checkImap(const Server& s, const std::optional<std::string>& password) {
  pp::PollLoop loop;
  pp::net::TImapCli cli(loop);
  cli.UserName = s.user;
  cli.PassWord = password.value_or("");
  return runCheck(loop, cli, s, password);
}

}  // namespace

int mailCheckCommand(const std::vector<std::string>& args, int (*usageError)(const std::string&)) {
  std::optional<Server> smtp, pop3;
  std::optional<Server> imap;
  std::optional<MailSecurity> security;
  std::optional<std::string> ca, user;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return usageError("'" + a + "' wants a value");
    const std::string& v = args[++i];
    if (a == "--smtp" || a == "--pop3") {
      Server s;
      s.kind = a == "--smtp" ? "SMTP" : "POP3";
      if (!splitHostPort(v, s)) return usageError(a + " wants HOST:PORT");
      (a == "--smtp" ? smtp : pop3) = s;
    } else if (a == "--imap") {
      Server s;
      s.kind = "IMAP";
      if (!splitHostPort(v, s)) return usageError(a + " wants HOST:PORT");
      imap = s;
    } else if (a == "--security") {
      if (v == "none") security = MailSecurity::None;
      else if (v == "starttls") security = MailSecurity::StartTls;
      else if (v == "tls") security = MailSecurity::Tls;
      else return usageError("--security wants none, starttls or tls");
    } else if (a == "--ca") {
      ca = v;
    } else if (a == "--user") {
      user = v;
    } else {
      return usageError("unknown option '" + a + "' for 'mailcheck'");
    }
  }
  if (!smtp && !pop3 && !imap) {
    // The two windows' settings files, read as the windows read them.
    const std::string sendPath = pp::mailplay::TSmtpTestForm::defaultIniPath();
    std::string problem;
    const pp::mailplay::SendSettings send = pp::mailplay::readSendSettings(pp::IniFile(sendPath), &problem);
    smtp = fromSettings("SMTP", sendPath, send, problem);
    // As "Senden" takes the box: a word that is no item means LOGIN.
    smtp->auth = pp::mailplay::parseAuthType(send.auth).value_or(pp::net::TSmtpAuthType::smtpAuthLogin);
    const std::string rcvPath = pp::IniFile::configPath(pp::mailplay::kReceiveIniName);
    problem.clear();
    const pp::mailplay::ReceiveSettings rcv = pp::mailplay::readReceiveSettings(pp::IniFile(rcvPath), &problem);
    pop3 = fromSettings("POP3", rcvPath, rcv, problem);
  }
  for (auto* s : {&smtp, &pop3, &imap}) {
    if (!*s) continue;
    if (security) (*s)->security = *security;
    if (ca) (*s)->caFile = *ca;
    if (user) (*s)->user = *user;
  }
  // The password: from standard input when something is piped in, else
  // from the keyring the program keeps.
  std::string piped;
  // A password is about to be in memory: no core file may show it.
  const pp::NoCoreDumps noDumps;
  struct Wipe {
    std::string& s;
    ~Wipe() { pp::secureClear(s); }
  } wipePiped{piped};
  if (!::isatty(STDIN_FILENO)) std::getline(std::cin, piped);
#ifdef PP_KVZ_KEYRING
  // The keyring's calls wait in a Qt event loop.
  int qtArgc = 1;
  char qtName[] = "kvz";
  char* qtArgv[] = {qtName, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  pp::QtKeyring keyring;
  pp::mailplay::setMailKeyring(&keyring);
  struct Unset {
    ~Unset() { pp::mailplay::setMailKeyring(nullptr); }
  } unset;
#endif
  if (!piped.empty() && piped.back() == '\r') piped.pop_back();
  auto password = [&](const Server& s) -> std::optional<std::string> {
    if (!piped.empty()) return piped;
    return pp::mailplay::mailPasswords().known(pp::mailAccount(pp::asciiLower(s.kind), s.user, s.host));
  };
  bool ok = true;
  if (smtp) ok = checkSmtp(*smtp, password(*smtp)) && ok;
  if (pop3) ok = checkPop3(*pop3, password(*pop3)) && ok;
  if (imap) ok = checkImap(*imap, password(*imap)) && ok;
  std::cout.flush();
  return ok ? 0 : 1;
}
