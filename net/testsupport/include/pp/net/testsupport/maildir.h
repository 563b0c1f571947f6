#pragma once
// Reading and filling the test users' Maildirs. Tests in separate processes
// run at the same time (ctest -j), so a test that needs a mailbox to itself
// (POP3 counts, expunging) holds a MailboxLock on it, and a test that waits
// for a mail it sent waits for a unique marker in it rather than a count.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pp/net/testsupport/mail_env.h"

namespace pp::net::testsupport {

struct MaildirMessage {
  std::string path;   // full path of the file
  std::string name;   // file name (unique name, possibly with ":2,FLAGS")
  std::string bytes;  // raw contents as stored (LF line ends)
};

// The mails now in the user's new/ and cur/, oldest name first.
std::vector<MaildirMessage> readMaildir(const MailEnv& env, const std::string& user);

// Waits (bounded) until a mail for `user` contains `marker` (e.g. a unique
// Subject or Message-Id made by the test); nullopt when none came in time.
std::optional<MaildirMessage> waitForMail(const MailEnv& env, const std::string& user,
                                          std::string_view marker,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Waits (bounded) until the user has at least `count` mails; returns what is
// there at the end either way.
std::vector<MaildirMessage> waitForMailCount(const MailEnv& env, const std::string& user,
                                             std::size_t count,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Puts a mail (raw bytes, stored as given) into the user's new/ the way a
// delivery agent does: written in tmp/ under a unique name, then moved, owned
// by the mail user (8:8) as Dovecot needs. Returns the file's full path.
// Throws std::runtime_error on failure.
std::string putMail(const MailEnv& env, const std::string& user, std::string_view raw);

// Runs doveadm on the test Dovecot with these arguments ("kick", "erin"),
// bounded; returns what it printed. Throws std::runtime_error when it
// fails, unless mayFail.
std::string doveadm(const MailEnv& env, const std::vector<std::string>& args, bool mayFail = false);

// Removes every mail of the user through doveadm, so Dovecot's indexes stay
// right. Throws std::runtime_error when doveadm fails.
void emptyMailbox(const MailEnv& env, const std::string& user);

// Exclusive use of a user's mailbox across test processes (a lock file under
// the Maildir root). Waits up to `timeout`; throws std::runtime_error when the
// lock cannot be had. Released by the destructor.
class MailboxLock {
 public:
  MailboxLock(const MailEnv& env, const std::string& user,
              std::chrono::milliseconds timeout = std::chrono::seconds(120));
  ~MailboxLock();
  MailboxLock(const MailboxLock&) = delete;
  MailboxLock& operator=(const MailboxLock&) = delete;

 private:
  int fd_ = -1;
};

// A user's mailbox for this test alone: locked, then emptied.
class LockedEmptyMailbox {
 public:
  LockedEmptyMailbox(const MailEnv& env, const std::string& user) : lock_(env, user) { emptyMailbox(env, user); }

 private:
  MailboxLock lock_;
};

}  // namespace pp::net::testsupport
