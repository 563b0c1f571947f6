#include "pp/platform/settings_store.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pp/testing/env_override.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace pp {
namespace {

namespace fs = std::filesystem;

const char* const kKey = "\\SOFTWARE\\Kalvorin\\Schach";

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = (dir_ / "cfg" / "partiepost" / "settings.conf").string();
  }

  std::string slurp() const { return pp::test::readFile(file_); }
  void spit(const std::string& s) const {
    fs::create_directories(fs::path(file_).parent_path());
    pp::test::writeFile(file_, s);
  }

  pp::test::TempDir tmp_{"settings"};
  fs::path dir_ = tmp_.root();
  std::string file_;
};

TEST_F(SettingsStoreTest, ValuesKeepTheirTypesAcrossARestart) {
  {
    SettingsStore s(file_);
    s.createKey(kKey);
    s.writeBool("Brettdrehen", true);
    s.writeInteger("Brettbreit", -623);
    s.writeString("Gegner", "Jörg \"der Zweite\"\\\n");
    s.writeColor("SchwarzFarbe", Color{0x00804000});
    s.closeKey();
  }
  SettingsStore s(file_);
  ASSERT_TRUE(s.openKey(kKey, false));
  EXPECT_TRUE(s.readBool("Brettdrehen"));
  EXPECT_EQ(s.readInteger("Brettbreit"), -623);
  EXPECT_EQ(s.readString("Gegner"), "Jörg \"der Zweite\"\\\n");
  EXPECT_EQ(s.readColor("SchwarzFarbe").value, 0x00804000u);
  EXPECT_EQ(s.readBinary("SchwarzFarbe"), (std::vector<std::uint8_t>{0x00, 0x40, 0x80, 0x00}));
  EXPECT_FALSE(s.valueExists("Kompakt2"));
  // Parent keys were created on the way.
  EXPECT_TRUE(s.keyExists("\\SOFTWARE\\Kalvorin"));
  // Nothing but the file itself is left in the folder (the write is atomic).
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(fs::path(file_).parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsStoreTest, WrongTypesAreReportedWithTheirName) {
  spit("[\\SOFTWARE\\Kalvorin\\Schach]\n"
       "\"Brettdrehen\"=\"ja\"\n"
       "\"Gegner\"=dword:00000001\n"
       "\"WeissFarbe\"=hex:FF,FF,FF\n"
       "\"SchwarzFarbe\"=dword:00804000\n");
  SettingsStore s(file_);
  s.openKey(kKey, true);
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"Brettdrehen", [&] { s.readBool("Brettdrehen"); }},
      {"Gegner", [&] { s.readString("Gegner"); }},
      {"WeissFarbe", [&] { s.readColor("WeissFarbe"); }},
      {"SchwarzFarbe", [&] { s.readColor("SchwarzFarbe"); }},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.name << " read without error";
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Ungültiger Datentyp für '") + c.name + "'");
    }
  }
}

TEST_F(SettingsStoreTest, DamagedFileKeepsWhatCanBeRead) {
  spit(std::string("[\\SOFTWARE\\Kalvorin\\Schach]\r\n"
                   "\"Ich\"=\"Anna\"\r\n"
                   "\"Kompakt\"=dword:zz\n"
                   "garbage without quotes\n"
                   "\"Gegner\"=\"unterminated\n"
                   "[broken header\n"
                   "\"Lost\"=dword:00000001\n"
                   "[\\SOFTWARE\\Kalvorin\\Schach]\n"
                   "\"Bretttop\"=dword:0000007C\n") +
       std::string(3, '\0') + "\xff\xfe\n");
  SettingsStore s(file_);
  ASSERT_TRUE(s.openKey(kKey, false));
  EXPECT_EQ(s.readString("Ich"), "Anna");
  EXPECT_EQ(s.readInteger("Bretttop"), 124);
  EXPECT_FALSE(s.valueExists("Kompakt"));
  EXPECT_FALSE(s.valueExists("Gegner"));
  EXPECT_FALSE(s.valueExists("Lost"));
  // Writing back replaces the damage with a clean file that reads the same.
  s.writeBool("Kompakt", true);
  s.closeKey();
  SettingsStore again(file_);
  again.openKey(kKey, false);
  EXPECT_EQ(again.readString("Ich"), "Anna");
  EXPECT_TRUE(again.readBool("Kompakt"));
  EXPECT_EQ(slurp().find("garbage"), std::string::npos);
}

// A file the store cannot read in full (too large, unreadable) is never
// written over: whatever it held past the limit would be lost at close.
TEST_F(SettingsStoreTest, FileTooLargeToReadIsNotWrittenOver) {
  const std::string body = "[\\SOFTWARE\\Kalvorin\\Schach]\n\"Ich\"=\"Anna\"\n" +
                           std::string(1200 * 1024, ';') + "\n\"IchEmail\"=\"anna@example.org\"\n";
  spit(body);
  SettingsStore s(file_);
  s.openKey(kKey, true);
  s.writeString("Gegner", "Bert");
  try {
    s.closeKey();
    ADD_FAILURE() << "wrote over a file it could not read";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("file too large"), std::string::npos) << e.what();
  }
  EXPECT_EQ(slurp(), body);
}

TEST_F(SettingsStoreTest, PipeInPlaceOfTheFileIsNotWaitedOn) {
  // Opening a pipe for reading would wait for a writer forever.
  fs::create_directories(fs::path(file_).parent_path());
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  SettingsStore s(file_);
  s.openKey(kKey, true);
  EXPECT_FALSE(s.valueExists("Ich"));
  s.writeString("Ich", "Anna");
  // Nor is it replaced: what is not a regular file is not ours to remove.
  EXPECT_THROW(s.closeKey(), SettingsError);
  EXPECT_TRUE(fs::is_fifo(file_));
}

TEST_F(SettingsStoreTest, LinkedFileIsWrittenThroughItsLink) {
  // A settings file kept in a dotfiles folder and linked into place.
  const fs::path dotfiles = dir_ / "dotfiles";
  fs::create_directories(dotfiles);
  const std::string real = (dotfiles / "partiepost.conf").string();
  std::ofstream(real) << "[\\SOFTWARE\\Kalvorin\\Schach]\n\"Ich\"=\"Anna\"\n";
  fs::create_directories(fs::path(file_).parent_path());
  fs::create_symlink(real, file_);
  {
    SettingsStore s(file_);
    ASSERT_TRUE(s.openKey(kKey, false));
    EXPECT_EQ(s.readString("Ich"), "Anna");
    s.writeString("Gegner", "Bert");
    s.closeKey();
  }
  EXPECT_TRUE(fs::is_symlink(file_));
  SettingsStore again(real);
  ASSERT_TRUE(again.openKey(kKey, false));
  EXPECT_EQ(again.readString("Ich"), "Anna");
  EXPECT_EQ(again.readString("Gegner"), "Bert");
}

TEST_F(SettingsStoreTest, KeyThatCannotBeCreatedIsReported) {
  // A plain file where the configuration folder should be.
  fs::create_directories(dir_ / "cfg");
  std::ofstream(dir_ / "cfg" / "partiepost") << "in the way";
  SettingsStore s(file_);
  try {
    s.createKey(kKey);
    FAIL() << "created a key below a file";
  } catch (const SettingsError& e) {
    // The key asked for, the file behind it and the system's reason.
    EXPECT_EQ(std::string(e.what()),
              "Erzeugung von Schlüssel \\SOFTWARE\\Kalvorin\\Schach misslungen (Einstellungsdatei " + file_ +
                  ": Not a directory)");
  }
  EXPECT_FALSE(s.openKey(kKey, false));
}

TEST(SettingsStorePath, FollowsXdgConfigHome) {
  const pp::test::EnvOverride env("XDG_CONFIG_HOME", "/tmp/xdg-here");
  EXPECT_EQ(SettingsStore::defaultFilePath(), "/tmp/xdg-here/partiepost/settings.conf");
}

}  // namespace
}  // namespace pp
