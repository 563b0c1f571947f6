#include "pp/net/testsupport/maildir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "pp/testing/child_process.h"

namespace pp::net::testsupport {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uid_t kMailUid = 8;  // the system user "mail", Dovecot's and Postfix's owner of the Maildirs
constexpr gid_t kMailGid = 8;
constexpr auto kPollStep = std::chrono::milliseconds(20);

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Lists and reads new/ and cur/. A file may be moved from new/ to cur/ by
// Dovecot between listing and reading; then the listing is taken again.
std::vector<MaildirMessage> readOnce(const std::string& dir, bool& raced) {
  std::vector<MaildirMessage> out;
  raced = false;
  for (const char* sub : {"new", "cur"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir + "/" + sub, ec)) {
      std::error_code sec;
      if (!entry.is_regular_file(sec)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      if (!in) {
        raced = true;
        continue;
      }
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out.push_back({entry.path().string(), entry.path().filename().string(), std::move(bytes).str()});
    }
  }
  // Unique names start with the delivery time in seconds, so name order is
  // arrival order to the second; the microseconds part settles the rest.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  std::string h(buf);
  // '/' and ':' have meanings in Maildir names.
  std::replace(h.begin(), h.end(), '/', '_');
  std::replace(h.begin(), h.end(), ':', '_');
  return h;
}

}  // namespace

std::vector<MaildirMessage> readMaildir(const MailEnv& env, const std::string& user) {
  const std::string dir = env.maildir(user);
  std::vector<MaildirMessage> out;
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool raced = false;
    out = readOnce(dir, raced);
    if (!raced) break;
  }
  return out;
}

std::optional<MaildirMessage> waitForMail(const MailEnv& env, const std::string& user, std::string_view marker,
                                          std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    for (auto& m : readMaildir(env, user))
      if (m.bytes.find(marker) != std::string::npos) return std::move(m);
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(kPollStep);
  }
}

std::vector<MaildirMessage> waitForMailCount(const MailEnv& env, const std::string& user, std::size_t count,
                                             std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    auto mails = readMaildir(env, user);
    if (mails.size() >= count || Clock::now() >= end) return mails;
    std::this_thread::sleep_for(kPollStep);
  }
}

std::string putMail(const MailEnv& env, const std::string& user, std::string_view raw) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = env.maildir(user);
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::ostringstream name;
  name << tv.tv_sec << ".M" << tv.tv_usec << "P" << getpid() << "Q" << ++counter << "." << hostName();
  const std::string tmpPath = dir + "/tmp/" + name.str();
  const std::string newPath = dir + "/new/" + name.str();

  int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(errnoText("cannot create " + tmpPath, errno));
  std::size_t done = 0;
  while (done < raw.size()) {
    ssize_t n = ::write(fd, raw.data() + done, raw.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmpPath.c_str());
      throw std::runtime_error(errnoText("cannot write " + tmpPath, err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Dovecot reads the mail as the mail user. Without root the file stays ours
  // but readable, which Dovecot accepts as well.
  if (::fchown(fd, kMailUid, kMailGid) != 0) ::fchmod(fd, 0644);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpPath.c_str());
    throw std::runtime_error(errnoText("cannot write " + tmpPath, err));
  }
  if (::rename(tmpPath.c_str(), newPath.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpPath.c_str());
    throw std::runtime_error(errnoText("cannot move mail to " + newPath, err));
  }
  return newPath;
}

std::string doveadm(const MailEnv& env, const std::vector<std::string>& args, bool mayFail) {
  std::vector<std::string> argv{"doveadm", "-c", env.doveadmConf()};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string what = "doveadm " + (args.empty() ? std::string() : args[0]);
  // Bounded: doveadm takes milliseconds; a stuck one is killed.
  pp::test::ChildProcess p(argv, pp::test::ChildProcess::kStderrToStdout);
  if (!p.started()) throw std::runtime_error(errnoText("cannot run doveadm", errno));
  p.closeInput();
  const auto said = p.readAll(std::chrono::seconds(30));
  const int status = said ? p.wait(std::chrono::seconds(30)) : -1;
  if (status < 0) {
    p.kill();
    throw std::runtime_error(what + " did not finish in 30 s");
  }
  if (status == 127) throw std::runtime_error("cannot run doveadm");
  if (status != 0 && !mayFail) throw std::runtime_error(what + " failed: " + *said);
  return *said;
}

void emptyMailbox(const MailEnv& env, const std::string& user) {
  doveadm(env, {"expunge", "-u", user, "mailbox", "INBOX", "all"});
}

MailboxLock::MailboxLock(const MailEnv& env, const std::string& user, std::chrono::milliseconds timeout) {
  const std::string dir = env.maildirRoot() + "/.locks";
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw std::runtime_error(errnoText("cannot create " + dir, errno));
  const std::string path = dir + "/" + user + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::runtime_error(errnoText("cannot open " + path, errno));
  const auto end = Clock::now() + timeout;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    const bool busy = err == EWOULDBLOCK || err == EINTR;
    if (!busy || Clock::now() >= end) {
      ::close(fd_);
      fd_ = -1;
      throw std::runtime_error(busy ? "the mailbox of " + user + " stayed in use by another test for " +
                                          std::to_string(timeout.count()) + " ms"
                                    : errnoText("cannot lock the mailbox of " + user, err));
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

MailboxLock::~MailboxLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace pp::net::testsupport
