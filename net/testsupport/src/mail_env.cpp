#include "pp/net/testsupport/mail_env.h"

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace pp::net::testsupport {
namespace {

std::string var(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::uint16_t parsePort(const std::string& s) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value == 0 || value > 65535) return 0;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

const MailEnv& MailEnv::get() {
  static const MailEnv env = fromEnvironment();
  return env;
}

MailEnv MailEnv::fromEnvironment() {
  MailEnv e;
  e.required_ = var("PP_MAIL_REQUIRED") == "1";
  auto need = [&e](const char* name) {
    std::string v = var(name);
    if (v.empty()) e.missing_.emplace_back(name);
    return v;
  };
  e.smtpHost_ = need("PP_SMTP_HOST");
  for (auto [name, port] : {std::pair{"PP_SMTP_PORT", &e.smtpPort_}, std::pair{"PP_POP3_PORT", &e.pop3Port_}}) {
    std::string v = var(name);
    *port = parsePort(v);
    if (*port == 0) e.missing_.emplace_back(v.empty() ? std::string(name) : std::string(name) + " (not a port: " + v + ")");
  }
  e.domain_ = need("PP_MAIL_DOMAIN");
  e.maildirRoot_ = need("PP_MAILDIR_ROOT");
  e.doveadmConf_ = need("PP_DOVEADM_CONF");
  e.postfixConfDir_ = need("PP_POSTFIX_CONF_DIR");

  std::istringstream names(need("PP_MAIL_USERS"));
  for (std::string name; names >> name;) {
    std::string passVar = "PP_MAIL_PASS_" + name;
    std::string pass = var(passVar.c_str());
    if (pass.empty()) {
      e.missing_.push_back(passVar);
      continue;
    }
    e.users_.push_back({name, pass, name + "@" + e.domain_});
  }
  if (e.users_.empty() && !var("PP_MAIL_USERS").empty()) e.missing_.emplace_back("PP_MAIL_USERS (no usable user)");

  Tls t;
  t.smtpStarttlsPort = parsePort(var("PP_SMTP_STARTTLS_PORT"));
  t.smtpsPort = parsePort(var("PP_SMTPS_PORT"));
  t.pop3sPort = parsePort(var("PP_POP3S_PORT"));
  t.smtpsWrongNamePort = parsePort(var("PP_SMTPS_WRONGNAME_PORT"));
  t.smtpsSelfSignedPort = parsePort(var("PP_SMTPS_SELFSIGNED_PORT"));
  t.smtpsExpiredPort = parsePort(var("PP_SMTPS_EXPIRED_PORT"));
  t.caFile = var("PP_MAIL_CA_FILE");
  t.hostname = var("PP_MAIL_HOSTNAME");
  t.pop3WrongNameAddr = var("PP_POP3_WRONGNAME_ADDR");
  t.pop3SelfSignedAddr = var("PP_POP3_SELFSIGNED_ADDR");
  t.pop3ExpiredAddr = var("PP_POP3_EXPIRED_ADDR");
  if (t.smtpStarttlsPort && t.smtpsPort && t.pop3sPort && t.smtpsWrongNamePort && t.smtpsSelfSignedPort &&
      t.smtpsExpiredPort && !t.caFile.empty() && !t.hostname.empty())
    e.tls_ = t;
  e.imapPort_ = parsePort(var("PP_IMAP_PORT"));
  e.imapsPort_ = parsePort(var("PP_IMAPS_PORT"));
  return e;
}

std::string MailEnv::missing() const {
  std::string out;
  for (const auto& m : missing_) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

const MailUser& MailEnv::user(const std::string& name) const {
  for (const auto& u : users_)
    if (u.name == name) return u;
  throw std::out_of_range("no test mail user \"" + name + "\" (PP_MAIL_USERS)");
}

std::string MailEnv::maildir(const std::string& user) const { return maildirRoot_ + "/" + user + "/Maildir"; }

MailCheck checkMailServers(const MailEnv& env) {
  if (env.available()) return {};
  if (env.required())
    return {MailCheck::Verdict::Fail,
            "PP_MAIL_REQUIRED=1 but the test mail servers' settings are incomplete; missing: " + env.missing() +
                " (run scripts/mailservers/start.sh and source build-mail/env.sh)"};
  return {MailCheck::Verdict::Skip,
          "no test mail servers (run scripts/mailservers/start.sh as root and source build-mail/env.sh); missing: " +
              env.missing()};
}

MailCheck checkTlsMailServers(const MailEnv& env) {
  MailCheck plain = checkMailServers(env);
  if (plain.verdict != MailCheck::Verdict::Run || env.tlsAvailable()) return plain;
  // Half a set of TLS variables is a broken stack; none at all is one
  // started before the TLS listeners existed.
  if (env.required() && !var("PP_MAIL_CA_FILE").empty())
    return {MailCheck::Verdict::Fail, "the test mail servers' TLS settings are incomplete (restart scripts/mailservers/start.sh)"};
  return {MailCheck::Verdict::Skip,
          "the running test mail servers have no TLS listeners (restart them with scripts/mailservers/start.sh)"};
}

MailCheck checkImapMailServers(const MailEnv& env) {
  MailCheck tls = checkTlsMailServers(env);
  if (tls.verdict != MailCheck::Verdict::Run || env.imapAvailable()) return tls;
  // One IMAP port without the other is a broken stack.
  if (env.required() && (!var("PP_IMAP_PORT").empty() || !var("PP_IMAPS_PORT").empty()))
    return {MailCheck::Verdict::Fail, "the test mail servers' IMAP settings are incomplete (restart scripts/mailservers/start.sh)"};
  return {MailCheck::Verdict::Skip,
          "the running test mail servers serve no IMAP (restart them with scripts/mailservers/start.sh)"};
}

}  // namespace pp::net::testsupport
