#include "pp/platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "pp/platform/settings_store.h"
#include "pp/testing/env_override.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace pp {
namespace {

using pp::test::TempDir;

using pp::test::readFile;

const char* const kSample =
    "; written by hand\r\n"
    "orphan=before any section\r\n"
    "[Data]\r\n"
    "HostName = mail.example.org  \r\n"
    "Port=smtp\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "; a comment with key=value inside\r\n"
    "Port=second one is ignored\r\n"
    "Umlaut=M\xFC" "ller\r\n"
    "Utf8=M\xC3\xBC" "ller\n"
    "\r\n"
    "[ window ]\n"
    "Top=12\n"
    "Left=-5\n"
    "Width=abc\n"
    "Height= 300 \n"
    "Big=99999999999\n"
    "Plus=+7\n"
    "Trail=12px\n"
    "[Data]\n"
    "Later=a second Data section is never read\n";

TEST(IniFile, ReadsLikeAPrivateProfile) {
  TempDir dir("ini");
  IniFile ini(dir.file("x.ini", kSample));
  EXPECT_TRUE(ini.loadError().empty());

  struct Case {
    const char *section, *key, *want;
  } strings[] = {
      {"Data", "HostName", "mail.example.org"},
      {"DATA", "hostname", "mail.example.org"},  // names match in any case
      {"data", "PORT", "smtp"},                  // the first of equal keys
      {"Data", "Quoted", "  padded  "},          // quotes keep the blanks
      {"Data", "Single", "x"},
      {"Data", "Empty", ""},
      {"Data", "; a comment with key", "<def>"},
      {"Data", "Umlaut", "M\xC3\xBCller"},  // Windows-1252 read as such
      {"Data", "Utf8", "M\xC3\xBCller"},
      {"Data", "Later", "<def>"},
      {"Data", "orphan", "<def>"},
      {"", "orphan", "<def>"},
      {"Window", "Top", "12"},
      {"Missing", "Top", "<def>"},
      {"Data", "Missing", "<def>"},
  };
  for (const auto& c : strings)
    EXPECT_EQ(ini.readString(c.section, c.key, "<def>"), c.want) << c.section << "/" << c.key;
  EXPECT_TRUE(ini.valueExists("DATA", "empty"));
  EXPECT_FALSE(ini.valueExists("Data", "Later"));
  EXPECT_TRUE(ini.sectionExists("WINDOW"));

  struct Int {
    const char* key;
    int want;
  } ints[] = {{"Top", 12},  {"Left", -5}, {"Width", 99}, {"Height", 300}, {"Big", 99},
              {"Plus", 7},  {"Trail", 99}, {"Missing", 99}};
  for (const auto& c : ints) EXPECT_EQ(ini.readInteger("Window", c.key, 99), c.want) << c.key;
  EXPECT_EQ(ini.readInteger("Data", "Empty", 4), 4);
}

TEST(IniFile, WritingKeepsEveryOtherLine) {
  TempDir dir("ini");
  const std::string path = dir.file("MAILRCV.INI",
                                    "; my settings\n"
                                    "[Data]\n"
                                    "Host=old\n"
                                    "User=bob\n"
                                    "\n"
                                    "; next part\n"
                                    "[Other]\n"
                                    "A=1\n");
  IniFile ini(path);
  ini.writeString("data", "HOST", "new.example.org");
  ini.writeString("Data", "Port", "110");
  ini.writeInteger("Third", "Count", -3);
  ini.writeString("Other", "B", "  blanks kept  ");
  ini.writeString("Other", "C", "\"quoted\"");
  ini.writeString("Other", "D", "two\r\nlines");
  std::string error;
  ASSERT_TRUE(ini.save(&error)) << error;

  EXPECT_EQ(readFile(path),
            "; my settings\r\n"
            "[Data]\r\n"
            "HOST=new.example.org\r\n"
            "User=bob\r\n"
            "Port=110\r\n"
            "\r\n"
            "; next part\r\n"
            "[Other]\r\n"
            "A=1\r\n"
            "B=\"  blanks kept  \"\r\n"
            "C=\"\"quoted\"\"\r\n"
            "D=two  lines\r\n"
            "\r\n"
            "[Third]\r\n"
            "Count=-3\r\n");

  IniFile back(path);
  EXPECT_EQ(back.readString("Data", "Host", ""), "new.example.org");
  EXPECT_EQ(back.readString("Other", "B", ""), "  blanks kept  ");
  EXPECT_EQ(back.readString("Other", "C", ""), "\"quoted\"");
  EXPECT_EQ(back.readInteger("Third", "Count", 0), -3);
}

TEST(IniFile, RemovedKeyGoesFromEverySectionOfTheName) {
  TempDir dir("ini");
  const std::string path = dir.file("MAILRCV.INI",
                                    "[Data]\n"
                                    "Host=h\n"
                                    "password=one\n"
                                    "[Other]\n"
                                    "Password=stays\n"
                                    "[data]\n"
                                    "Password = two\n");
  IniFile ini(path);
  EXPECT_TRUE(ini.removeKey("Data", "Password"));
  EXPECT_FALSE(ini.removeKey("Data", "Password"));
  ASSERT_TRUE(ini.save());
  EXPECT_EQ(readFile(path), "[Data]\r\nHost=h\r\n[Other]\r\nPassword=stays\r\n[data]\r\n");
}

TEST(IniFile, ANewFileAndItsFolderAreTheOwnersOnly) {
  TempDir dir("ini");
  const std::string path = dir.path("conf/partiepost/MAILRCV.INI");
  IniFile ini(path);
  EXPECT_TRUE(ini.loadError().empty());  // no file yet is no error
  EXPECT_EQ(ini.readString("Data", "Host", "dflt"), "dflt");
  ini.writeString("Data", "Password", "secret");
  std::string error;
  ASSERT_TRUE(ini.save(&error)) << error;
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.path("conf/partiepost").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(IniFile(path).readString("DATA", "password", ""), "secret");
}

TEST(IniFile, AFailedSaveLeavesTheOldFile) {
  TempDir dir("ini");
  const std::string path = dir.file("x.ini", "[Data]\nA=1\n");
  IniFile ini(path);
  ini.writeString("Data", "A", "2");
  ::chmod(dir.root().c_str(), 0500);
  std::string error;
  const bool saved = ini.save(&error);
  ::chmod(dir.root().c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), "[Data]\nA=1\n");
  }

  // A folder in the file's place: nothing is written, the reason is given.
  std::filesystem::create_directory(dir.path("dir.ini"));
  IniFile blocked(dir.path("dir.ini"));
  EXPECT_FALSE(blocked.loadError().empty());
  blocked.writeString("Data", "A", "1");
  EXPECT_FALSE(blocked.save(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path("dir.ini")));
}

TEST(IniFile, WhatIsNoSettingsFileReadsAsEmpty) {
  TempDir dir("ini");
  // Too large: read as empty with a reason, not loaded in part.
  std::string big = "[Data]\nHost=x\n" + std::string(IniFile::kMaxFileSize, ';');
  IniFile large(dir.file("big.ini", big));
  EXPECT_FALSE(large.loadError().empty());
  EXPECT_EQ(large.readString("Data", "Host", "d"), "d");

  // A pipe in its place must not wait for a writer.
  const std::string fifo = dir.path("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  IniFile pipe(fifo);
  EXPECT_FALSE(pipe.loadError().empty());
  EXPECT_EQ(pipe.readString("Data", "Host", "d"), "d");
}

// The windows save their settings at close: a file that was there but could
// not be read must not be replaced by the few values set meanwhile.
TEST(IniFile, AFileThatCouldNotBeReadIsNotWrittenOver) {
  TempDir dir("ini");
  const std::string big = "[Data]\nHost=mail.example.org\nUserName=anna\n" + std::string(IniFile::kMaxFileSize, ';');
  const std::string locked = "[Data]\nHost=mail.example.org\n";
  std::vector<std::pair<std::string, std::string>> files{{dir.file("big.ini", big), big}};
  if (::geteuid() != 0) {  // root reads anyway
    files.emplace_back(dir.file("locked.ini", locked), locked);
    ::chmod(files.back().first.c_str(), 0200);
  }
  for (const auto& [path, before] : files) {
    SCOPED_TRACE(path);
    IniFile ini(path);
    ASSERT_FALSE(ini.loadError().empty());
    ini.writeString("Data", "Host", "");
    std::string error;
    EXPECT_FALSE(ini.save(&error));
    EXPECT_NE(error.find(ini.loadError()), std::string::npos) << error;
    ::chmod(path.c_str(), 0600);
    EXPECT_TRUE(readFile(path) == before) << "the file is as it was";
  }
}

TEST(IniFile, LivesBesideTheSettings) {
  const pp::test::EnvOverride env("XDG_CONFIG_HOME", "/tmp/cfg-home");
  EXPECT_EQ(IniFile::configPath("MAILRCV.INI"), "/tmp/cfg-home/partiepost/MAILRCV.INI");
  EXPECT_EQ(IniFile::configFolder() + "/settings.conf", SettingsStore::defaultFilePath());
}

}  // namespace
}  // namespace pp
