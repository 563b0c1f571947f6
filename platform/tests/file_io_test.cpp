#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "pp/platform/file_io.h"
#include "pp/platform/file_time.h"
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

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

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

  // A link is followed: the link stays, its target gets the game.
  const std::string link = dir.path("link.kvz");
  ASSERT_EQ(::symlink(f.c_str(), link.c_str()), 0);
  ASSERT_TRUE(saveFile(link, "via link"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(slurp(f), "via link");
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

}  // namespace
}  // namespace pp
