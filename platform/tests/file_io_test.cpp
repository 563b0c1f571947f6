#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "pp/platform/file_io.h"
#include "pp/platform/file_time.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace pp {
namespace {

using pp::test::TempDir;

constexpr std::size_t kMax = 256u << 10;

bool saveFile(const std::string& p, std::string_view bytes, std::string* err = nullptr) {
  FileResult r = writeFileAtomic(p, bytes);
  if (err) *err = r.error;
  return r.ok;
}
FileResult loadFile(const std::string& p) { return readWholeFile(p, kMax); }

std::string slurp(const std::string& p) { return pp::test::readFile(p); }

TEST(FileTime, DosDateTimeOfKnownTimesAndMissingFiles) {
  TempDir dir;
  const std::string f = dir.path("a.kvz");
  EXPECT_EQ(dosFileTime(f), -1);
  EXPECT_EQ(dosFileTime(dir.root()), -1);  // a directory is no game file
  EXPECT_FALSE(fileStamp(dir.root()).exists);
  ASSERT_TRUE(saveFile(f, "x"));

  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 13;
  tm.tm_min = 47;
  tm.tm_sec = 31;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
  const double expected = double(((44u << 9 | 3u << 5 | 5u) << 16) | (13u << 11 | 47u << 5 | 15u));
  EXPECT_EQ(dosFileTime(f), expected);

  // Two writes in the same 2-second step share the DOS time; the stamp differs.
  const FileStamp before = fileStamp(f);
  timespec later[2] = {{t, 500'000'000}, {t, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), later, 0), 0);
  EXPECT_EQ(dosFileTime(f), expected);
  EXPECT_NE(fileStamp(f), before);
}

TEST(FileTime, ReplacingTheFileChangesTheStampEvenWithEqualTimeAndSize) {
  TempDir dir;
  const std::string f = dir.path("a.kvz");
  ASSERT_TRUE(saveFile(f, "one"));
  timespec ts[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
  const FileStamp a = fileStamp(f);
  ASSERT_TRUE(saveFile(f, "two"));
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
  const FileStamp b = fileStamp(f);
  EXPECT_EQ(a.mtimeNs, b.mtimeNs);
  EXPECT_EQ(a.size, b.size);
  EXPECT_NE(a, b);
}

TEST(AtomicWrite, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string f = dir.path("spiel.kvz");
  ASSERT_TRUE(saveFile(f, "old\r\n"));
  ASSERT_EQ(::chmod(f.c_str(), 0664), 0);
  ASSERT_TRUE(saveFile(f, std::string("new\r\n\xDF", 6)));
  EXPECT_EQ(slurp(f), std::string("new\r\n\xDF", 6));
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.root())) n += e.is_regular_file();
  EXPECT_EQ(n, 1);

  // Where links are followed, the link stays and its target gets the content.
  const std::string link = dir.path("link.kvz");
  ASSERT_EQ(::symlink(f.c_str(), link.c_str()), 0);
  ASSERT_TRUE(writeFileAtomic(link, "via link", {.links = Links::Follow}).ok);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(slurp(f), "via link");
  EXPECT_EQ(readWholeFile(link, kMax, Links::Follow).bytes, "via link");
}

TEST(AtomicWrite, FailureLeavesTheOldFileAndSaysWhy) {
  TempDir dir;
  std::string err;
  EXPECT_FALSE(saveFile(dir.path("missing/sub.kvz"), "x", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(saveFile(dir.root(), "x", &err));  // a directory
  EXPECT_FALSE(saveFile("", "x", &err));

  auto r = loadFile(dir.path("none.kvz"));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(loadFile(dir.root()).ok);

  const std::string big = dir.path("big.kvz");
  ASSERT_TRUE(saveFile(big, std::string(kMax, 'x')));
  EXPECT_TRUE(loadFile(big).ok);
  ASSERT_TRUE(saveFile(big, std::string(kMax + 1, 'x')));
  r = loadFile(big);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "file too large");
  EXPECT_TRUE(r.bytes.empty());
}

// A batch lands every file it can: the ones that fail keep what they held
// (or stay absent) and say why, in the order given, and no temporary file
// is left behind. More files than one group holds descriptors at once.
TEST(AtomicWrite, ABatchLandsEveryFileItCanAndNamesEachThatFails) {
  TempDir dir;
  const std::string kept = dir.path("kept.kvz");
  ASSERT_TRUE(saveFile(kept, "old game"));
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  const std::string target = dir.path("target.kvz");
  ASSERT_TRUE(saveFile(target, "not to be reached"));
  const std::string link = dir.path("link.kvz");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkdir(dir.path("folder.kvz").c_str(), 0700), 0);

  struct Case {
    std::string path;
    FileFailure failure;  // None: written
  };
  std::vector<Case> cases = {
      {kept, FileFailure::None},
      {dir.path("missing/sub.kvz"), FileFailure::Missing},
      {link, FileFailure::Link},
      {dir.path("folder.kvz"), FileFailure::NotRegular},
      {"", FileFailure::Io},
  };
  for (int i = 0; i < 300; ++i) cases.push_back({dir.path(std::to_string(i) + ".kvz"), FileFailure::None});
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < cases.size(); ++i) contents.push_back("game " + std::to_string(i) + "\r\n");
  std::vector<FileWrite> writes;
  for (std::size_t i = 0; i < cases.size(); ++i) writes.push_back({cases[i].path, contents[i]});

  const std::vector<FileResult> r = writeFilesAtomic(writes);
  ASSERT_EQ(r.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(r[i].ok, cases[i].failure == FileFailure::None);
    EXPECT_EQ(r[i].failure, cases[i].failure);
    if (r[i].ok) {
      EXPECT_EQ(slurp(cases[i].path), contents[i]);
      EXPECT_TRUE(r[i].stamp.exists);
    } else {
      EXPECT_FALSE(r[i].error.empty());
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(slurp(target), "not to be reached");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  for (auto& e : std::filesystem::directory_iterator(dir.root()))
    EXPECT_NE(e.path().filename().string().rfind(".pp-", 0), 0u) << e.path();
  EXPECT_TRUE(writeFilesAtomic({}).empty());
}

// Anyone who may write a shared folder can put a link in place of the game
// file; neither a read nor a write may reach the file it points at.
TEST(AtomicWrite, LinksAreRefusedUnlessFollowed) {
  TempDir dir;
  TempDir home("home");
  const std::string secret = home.file("authorized_keys", "ssh-ed25519 AAAA mine\n");
  struct Case {
    const char* what;
    std::string target;
  };
  const Case cases[] = {
      {"a file outside the folder", secret},
      {"a file beside it", dir.file("other.kvz", "B E2 - E4\r\n")},
      {"a missing file", home.path("bashrc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string link = dir.path("spiel.kvz");
    std::filesystem::remove(link);
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
    const std::string before = slurp(c.target);

    FileResult w = writeFileAtomic(link, "B D2 - D4\r\n");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.failure, FileFailure::Link);
    EXPECT_NE(w.error.find("symbolic link"), std::string::npos) << w.error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(c.target), before);
    EXPECT_EQ(std::filesystem::exists(c.target), !before.empty());

    FileResult r = loadFile(link);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, FileFailure::Link);
    EXPECT_NE(r.error.find("symbolic link"), std::string::npos) << r.error;
    EXPECT_TRUE(r.bytes.empty());
  }
}

// Only a regular file is replaced: a pipe, a socket or a folder in its place
// stays what it is and the write says so.
TEST(AtomicWrite, NonRegularTargetsAreRefused) {
  TempDir dir;
  const std::string fifo = dir.path("fifo.kvz");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sock = dir.path("sock.kvz");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(s);
  const std::string sub = dir.path("sub.kvz");
  std::filesystem::create_directory(sub);

  for (const std::string& p : {fifo, sock, sub}) {
    SCOPED_TRACE(p);
    struct stat before {};
    ASSERT_EQ(::lstat(p.c_str(), &before), 0);
    FileResult w = writeFileAtomic(p, "x");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.failure, FileFailure::NotRegular);
    EXPECT_FALSE(w.error.empty());
    struct stat after {};
    ASSERT_EQ(::lstat(p.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(loadFile(p).failure, FileFailure::NotRegular);
  }
  EXPECT_EQ(loadFile(dir.path("none.kvz")).failure, FileFailure::Missing);
}

// Names up to the system's limit of 255 bytes can be written: the temporary
// file's name must not grow with the target's.
TEST(AtomicWrite, LongestNamesCanBeWritten) {
  TempDir dir;
  for (std::size_t len : {200u, 248u, 251u, 255u}) {
    const std::string name = std::string(len - 4, 'n') + ".kvz";
    const std::string p = dir.path(name);
    FileResult w = writeFileAtomic(p, "B E2 - E4\r\n");
    EXPECT_TRUE(w.ok) << len << ": " << w.error;
    EXPECT_EQ(slurp(p), "B E2 - E4\r\n") << len;
  }
}

// Runs fn in a child process as uid (root passes every permission check the
// test needs to meet); the exit status tells whether its checks held.
void asOtherUser(uid_t uid, const std::function<bool()>& fn) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool ok = ::setgid(uid) == 0 && ::setuid(uid) == 0;
    ::_exit(ok && fn() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A shared folder where the player may write the other player's file but not
// rename over it: sticky (1777) or read-only. The file is rewritten in place
// and keeps its identity and owner.
TEST(AtomicWrite, FolderThatRefusesTheRenameGetsTheFileRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the file as another user";
  const uid_t me = 65534, other = 0;
  for (mode_t folderMode : {mode_t(01777), mode_t(0555)}) {
    SCOPED_TRACE(folderMode);
    TempDir top;
    ASSERT_EQ(::chmod(top.root().c_str(), 0755), 0);
    const std::string shared = top.path("shared");
    std::filesystem::create_directory(shared);
    const std::string f = shared + "/spiel.kvz";
    std::ofstream(f, std::ios::binary) << "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\n";
    ASSERT_EQ(::chown(f.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(shared.c_str(), folderMode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);

    asOtherUser(me, [&] {
      FileResult w = writeFileAtomic(f, "B D2 - D4\r\n");
      if (!w.ok) std::fprintf(stderr, "write failed: %s\n", w.error.c_str());
      return w.ok && w.stamp == fileStamp(f);
    });
    EXPECT_EQ(slurp(f), "B D2 - D4\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, other);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(shared)) ++entries;
    EXPECT_EQ(entries, 1u);
    ::chmod(shared.c_str(), 0755);
  }
}

// A rewrite in place that runs out of room (a full disk, a quota, here the
// file size limit) once had emptied the file before the first byte failed:
// the game was lost for both players. The room is taken first.
TEST(AtomicWrite, ARewriteInPlaceWithoutRoomLeavesTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the file as another user";
  TempDir top;
  ASSERT_EQ(::chmod(top.root().c_str(), 0755), 0);
  const std::string shared = top.path("shared");
  std::filesystem::create_directory(shared);
  const std::string f = shared + "/spiel.kvz";
  const std::string game = "B E2 - E4\r\nB E7 - E5\r\nS G1 - F3\r\n";
  std::ofstream(f, std::ios::binary) << game;
  ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0555), 0);
  asOtherUser(65534, [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    const FileResult w = writeFileAtomic(f, game + std::string(200, 'x'));
    return !w.ok && !w.error.empty();
  });
  EXPECT_EQ(slurp(f), game);
  ::chmod(shared.c_str(), 0755);
}

// The settings store and the INI files make their configuration folder this
// way: every folder made on the way is the owner's alone, one that exists is
// left as it is, and a file in the way is named as such.
TEST(PrivateFolders, MadeOwnerOnlyOnTheWholeWay) {
  TempDir dir;
  const std::string top = dir.path("shared");
  ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
  const mode_t oldMask = ::umask(022);
  const FileResult r = makePrivateFolders(top + "/a/b/c");
  ::umask(oldMask);
  ASSERT_TRUE(r.ok) << r.error;
  for (const std::string sub : {"/a", "/a/b", "/a/b/c"}) {
    struct stat st {};
    ASSERT_EQ(::stat((top + sub).c_str(), &st), 0) << sub;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << sub;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << sub;
  }
  struct stat st {};
  ASSERT_EQ(::stat(top.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "a folder that was there keeps its mode";
  EXPECT_TRUE(makePrivateFolders(top + "/a/b/c").ok) << "there already";

  pp::test::writeFile(top + "/file", "x");
  const FileResult blocked = makePrivateFolders(top + "/file/d");
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.error, "Not a directory");
  EXPECT_FALSE(std::filesystem::exists(top + "/file/d"));
}

}  // namespace
}  // namespace pp
