#pragma once
// The mailbox on the test Dovecot that the receive tests read, and the
// receive window's settings file that logs in to it.

#include <cstddef>
#include <string>
#include <vector>

#include "pp/net/testsupport/mail_env.h"
#include "pp/net/testsupport/maildir.h"
#include "receive_test_mails.h"

namespace pp::mailplay::testmails {

inline constexpr const char* kReceiver = "dave";

// Emptied, and the test's own while this lives (after PP_REQUIRE_MAIL_SERVERS).
class ReceiverMailbox {
 public:
  ReceiverMailbox() : mailbox_(env(), kReceiver) {}

  static const net::testsupport::MailEnv& env() { return net::testsupport::MailEnv::get(); }
  static const std::string& password() { return env().user(kReceiver).password; }
  // The settings of a receive window that logs in to it over plain POP3.
  static bool writeSettings(const std::string& iniPath, const std::string& password,
                            const std::string& msgPath = {}) {
    return writeReceiveSettings(iniPath, "127.0.0.1", std::to_string(env().pop3Port()), kReceiver, password,
                                msgPath);
  }
  // Stored as a delivery agent stores it, with LF line ends: the server
  // hands it out with CR LF again.
  void put(std::string mail) const {
    std::erase(mail, '\r');
    net::testsupport::putMail(env(), kReceiver, mail);
  }
  // The mails on the server now, oldest first.
  std::vector<net::testsupport::MaildirMessage> mails() const {
    return net::testsupport::readMaildir(env(), kReceiver);
  }
  std::size_t onServer() const { return mails().size(); }
  // Emptied again, still the test's own: for cases that each want it to themselves.
  void empty() const { net::testsupport::emptyMailbox(env(), kReceiver); }

 private:
  net::testsupport::LockedEmptyMailbox mailbox_;
};

}  // namespace pp::mailplay::testmails
