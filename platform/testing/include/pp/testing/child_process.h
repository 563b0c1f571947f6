#pragma once
// A program a test talks to over pipes (an engine, a reference library, a
// command-line tool): lines to its standard input, lines or everything from
// its standard output. Every read is bounded in time, and the destructor ends
// the program, so a tool that hangs cannot hang the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp::test {

class ChildProcess {
 public:
  // argv[0] is the program's path, or a name looked up on PATH. Standard
  // error goes to stderrPath (or /dev/null), or with kStderrToStdout along
  // with standard output; cwd, when given, is the program's working folder.
  // Standard output comes through readLine/readAll, unless stdoutPath names
  // a file (such as /dev/full) that gets it instead. A program that cannot
  // be started exits with 127.
  static constexpr const char* kStderrToStdout = "&1";
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& stderrPath = {},
                        const std::string& cwd = {}, const std::string& stdoutPath = {}) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that died must not take the test with it
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    // Made before the fork: the child of a process with threads must not
    // allocate before exec.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      if (stdoutPath.empty()) {
        ::dup2(out[1], 1);
      } else {
        const int o = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT, 0600);
        if (o >= 0) ::dup2(o, 1);
      }
      if (stderrPath == kStderrToStdout) {
        ::dup2(1, 2);
      } else {
        const int err = ::open(stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
      }
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return;
    }
    to_ = in[1];
    from_ = out[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    closeInput();
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0 && status_ < 0) {
      if (wait(std::chrono::milliseconds(1000)) < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
  }

  bool started() const { return pid_ > 0; }

  // Ends the program at once (a process killed in the middle of its work).
  void kill() {
    if (pid_ <= 0 || status_ >= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = 256;
  }

  // Writes all of text; false when the program no longer reads.
  bool send(std::string_view text) {
    std::size_t done = 0;
    while (to_ >= 0 && done < text.size()) {
      const ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return to_ >= 0;
  }
  bool sendLine(std::string_view line) { return send(std::string(line) + "\n"); }
  void closeInput() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }

  // The next line without its end (and a CR before it); nullopt at the end
  // of the output or when none came in time.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // Everything up to the end of the output; nullopt when it did not end in time.
  std::optional<std::string> readAll(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!eof_)
      if (!fill(deadline) && !eof_) return std::nullopt;
    std::string all = std::move(buf_);
    buf_.clear();
    return all;
  }

  // The exit status, or -1 when the program did not end in time or was killed.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (status_ >= 0 || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 256;
        return WIFEXITED(st) ? status_ : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      ::usleep(2000);
    }
  }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (from_ < 0 || eof_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[8192];
    const ssize_t n = ::read(from_, chunk, sizeof chunk);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool eof_ = false;
  int status_ = -1;
  std::string buf_;
};

}  // namespace pp::test
