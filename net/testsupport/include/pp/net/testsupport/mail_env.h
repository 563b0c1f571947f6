#pragma once
// Where the test mail servers are: the variables scripts/mailservers/start.sh
// writes into build-mail/env.sh (source it before running the mail tests).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pp::net::testsupport {

struct MailUser {
  std::string name;      // login name, e.g. "alice"
  std::string password;  // plain-text test password
  std::string address;   // "alice@chess.test"
};

class MailEnv {
 public:
  // Reads the process environment once; later calls return the same object.
  static const MailEnv& get();
  // Reads it afresh (for tests of this class).
  static MailEnv fromEnvironment();

  // Every variable is present and sensible.
  bool available() const { return missing_.empty(); }
  // PP_MAIL_REQUIRED=1: the servers must be there, their absence is a failure.
  bool required() const { return required_; }
  // Names of the variables that are missing or unusable, comma-separated.
  std::string missing() const;

  const std::string& smtpHost() const { return smtpHost_; }  // "127.0.0.1"
  std::uint16_t smtpPort() const { return smtpPort_; }
  std::uint16_t pop3Port() const { return pop3Port_; }
  const std::string& domain() const { return domain_; }  // "chess.test"
  const std::vector<MailUser>& users() const { return users_; }
  // The user of that login name; throws std::out_of_range when unknown.
  const MailUser& user(const std::string& name) const;
  const std::string& maildirRoot() const { return maildirRoot_; }
  // <root>/<user>/Maildir, holding new/, cur/ and tmp/.
  std::string maildir(const std::string& user) const;
  const std::string& doveadmConf() const { return doveadmConf_; }
  const std::string& postfixConfDir() const { return postfixConfDir_; }

  // The TLS listeners and the test CA; a stack started by an older script
  // has none of them.
  struct Tls {
    std::uint16_t smtpStarttlsPort = 0;  // STARTTLS required, AUTH only after it
    std::uint16_t smtpsPort = 0;         // TLS from the first byte
    std::uint16_t pop3sPort = 0;         // TLS from the first byte (STLS on pop3Port)
    std::uint16_t smtpsWrongNamePort = 0;   // certificate for another name
    std::uint16_t smtpsSelfSignedPort = 0;  // certificate signed by itself
    std::uint16_t smtpsExpiredPort = 0;     // expired certificate
    std::string caFile;                  // the CA of the good and the two bad ones
    std::string hostname;                // the name in the good certificate
    // Loopback addresses where Dovecot shows, on both its ports, a
    // certificate for another name, a self-signed one, an expired one;
    // empty on a stack started by an older script.
    std::string pop3WrongNameAddr;
    std::string pop3SelfSignedAddr;
    std::string pop3ExpiredAddr;
  };
  bool tlsAvailable() const { return tls_.has_value(); }
  const Tls& tls() const { return *tls_; }

  // Dovecot's IMAP on the same Maildirs: STARTTLS offered on the plain
  // port, TLS from the first byte on the other; 0 on a stack started by an
  // older script.
  bool imapAvailable() const { return imapPort_ != 0 && imapsPort_ != 0; }
  std::uint16_t imapPort() const { return imapPort_; }
  std::uint16_t imapsPort() const { return imapsPort_; }

 private:
  bool required_ = false;
  std::vector<std::string> missing_;
  std::string smtpHost_;
  std::uint16_t smtpPort_ = 0;
  std::uint16_t pop3Port_ = 0;
  std::string domain_;
  std::vector<MailUser> users_;
  std::string maildirRoot_;
  std::string doveadmConf_;
  std::string postfixConfDir_;
  std::optional<Tls> tls_;
  std::uint16_t imapPort_ = 0;
  std::uint16_t imapsPort_ = 0;
};

// What a test should do about the servers: run, skip (not there, not required)
// or fail (required but something is missing). `message` says why.
struct MailCheck {
  enum class Verdict { Run, Skip, Fail } verdict = Verdict::Run;
  std::string message;
};
MailCheck checkMailServers(const MailEnv& env = MailEnv::get());
// The same, and the servers have their TLS listeners (skips when not).
MailCheck checkTlsMailServers(const MailEnv& env = MailEnv::get());
// The same, and the servers serve IMAP too (skips when not).
MailCheck checkImapMailServers(const MailEnv& env = MailEnv::get());

}  // namespace pp::net::testsupport

// At the top of a test body or SetUp(): skips when no servers were started,
// fails when PP_MAIL_REQUIRED=1 and a variable is missing. Only usable in
// functions returning void (like GTEST_SKIP and FAIL).
#define PP_REQUIRE_MAIL_SERVERS() PP_MAIL_CHECK_VERDICT_(::pp::net::testsupport::checkMailServers())
// The same for tests that need the TLS listeners too.
#define PP_REQUIRE_TLS_MAIL_SERVERS() PP_MAIL_CHECK_VERDICT_(::pp::net::testsupport::checkTlsMailServers())
// The same for tests that need IMAP (with its TLS).
#define PP_REQUIRE_IMAP_MAIL_SERVERS() PP_MAIL_CHECK_VERDICT_(::pp::net::testsupport::checkImapMailServers())

#define PP_MAIL_CHECK_VERDICT_(check)                                               \
  do {                                                                              \
    const ::pp::net::testsupport::MailCheck pp_mail_check_ = (check);               \
    if (pp_mail_check_.verdict == ::pp::net::testsupport::MailCheck::Verdict::Skip) \
      GTEST_SKIP() << pp_mail_check_.message;                                       \
    if (pp_mail_check_.verdict == ::pp::net::testsupport::MailCheck::Verdict::Fail) \
      FAIL() << pp_mail_check_.message;                                             \
  } while (false)
