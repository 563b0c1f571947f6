// The move field, the board's keyboard and the move confirmation on the
// headless window: every move goes through the game's click handler, a
// waiting move holds back the save and the mail.
#include "pp/app/move_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pp/app/schach_form.h"
#include "pp/platform/poll_loop.h"
#include "pp/testing/file_bytes.h"
#include "pp/testing/temp_dir.h"

namespace pp::app {
namespace {

namespace fs = std::filesystem;

class MoveInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TSchach_Form>(loop_, dialogs_, (dir_ / "config" / "settings.conf").string());
    form_->FormCreate();
    form_->FormShow({});
  }
  MoveInput& in() { return form_->moveInput(); }
  const game::GameState& s() { return form_->state(); }
  void type(const std::string& text) {
    in().Zugfeld.text = text;
    in().enter();
  }
  std::string newest(bool white) {
    const auto& l = white ? s().ListBox1.items : s().ListBox2.items;
    return l.empty() ? std::string() : l.front();
  }
  std::string file(const std::string& name) { return pp::test::readFile((dir_ / name).string()); }

  ManualClock clock_;
  PollLoop loop_{clock_};
  HeadlessDialogs dialogs_;
  pp::test::TempDir tmp_{"moveinput"};
  fs::path dir_ = tmp_.root();
  pp::test::WorkingDir cwd_{dir_};
  std::unique_ptr<TSchach_Form> form_;
};

TEST_F(MoveInputTest, TypedMovesPlayAsClicksAndRefusalsPlayNothing) {
  type("e4");
  EXPECT_EQ(newest(true), "B E2 - E4");
  EXPECT_EQ(s().Label2.caption, "korrekt");
  EXPECT_EQ(s().Panel6.caption, "Zug:1");
  EXPECT_TRUE(in().Zugfeld.text.empty());
  type("Sf6");
  EXPECT_EQ(newest(false), "S G8 - F6");
  type("G1-F3");
  type("d5");
  const std::size_t moves = s().ListBox1.items.size() + s().ListBox2.items.size();
  for (const auto& [typed, line] : {std::pair{"Nd5", "Nicht erlaubt: Nd5"},
                                    std::pair{"e2e5", "Nicht erlaubt: e2e5 – Auf dem Feld steht keine Figur"},
                                    std::pair{"xyz", "Kein Zug: xyz"}}) {
    SCOPED_TRACE(typed);
    type(typed);
    EXPECT_EQ(in().refusalLine(form_->grundText()), line);
    EXPECT_EQ(in().Zugfeld.text, typed) << "the entry stays to be mended";
    EXPECT_EQ(s().ListBox1.items.size() + s().ListBox2.items.size(), moves);
  }
  type("d3");
  EXPECT_TRUE(in().message().empty());
  type("e6");
  // Both knights reach d2: named in the letters typed, nothing played.
  type("Nd2");
  EXPECT_EQ(in().refusalLine(form_->grundText()), "Mehrdeutig: Nbd2 oder Nfd2");
  type("Sd2");
  EXPECT_EQ(in().refusalLine(form_->grundText()), "Mehrdeutig: Sbd2 oder Sfd2");
  EXPECT_EQ(newest(true), "B D2 - D3");
  type("Nfd2");
  EXPECT_EQ(newest(true), "S F3 - D2");
  type("dxe4");
  EXPECT_EQ(newest(false), "B D5 x E4");
  EXPECT_TRUE(in().message().empty());
}

TEST_F(MoveInputTest, TabCompletesAndNamesWhatAPrefixFits) {
  in().Zugfeld.text = "Sf";
  in().complete();
  EXPECT_EQ(in().Zugfeld.text, "Sf3");
  in().Zugfeld.text = "N";
  in().complete();
  EXPECT_EQ(in().Zugfeld.text, "N");
  EXPECT_EQ(in().message(), "Möglich: Na3, Nc3, Nf3, Nh3");
  in().Zugfeld.text = "Qh";
  in().complete();
  EXPECT_EQ(in().message(), "Kein Zug beginnt mit Qh");
}

TEST_F(MoveInputTest, TheBoardByKeyboardPlaysTheSameGameAsClicks) {
  // e2-e4 with the focus square: arrows up twice from e2, pick, pick.
  in().pick();  // e2
  in().moveCursor(0, 2);
  in().pick();  // e4
  EXPECT_EQ(newest(true), "B E2 - E4");
  // Escape drops a selection; the arrows stop at the edge.
  in().cursor = {7, 8};
  in().pick();
  EXPECT_EQ(s().VonX, 7);
  in().escape();
  EXPECT_EQ(s().VonX, -1);
  in().moveCursor(5, 5);
  EXPECT_EQ(in().cursor, (game::Square{8, 8}));
  // A turned board turns the arrows: "up" goes towards White's side.
  form_->game().CheckBox1.setChecked(true);
  in().cursor = {7, 8};
  in().pick();
  in().moveCursor(1, 2);  // left and down on the unturned board: g8 -> f6
  EXPECT_EQ(in().cursor, (game::Square{6, 6}));
  in().pick();
  EXPECT_EQ(newest(false), "S G8 - F6");
}

TEST_F(MoveInputTest, APromotionPieceByItsLetter) {
  for (const char* m : {"h4", "g5", "hxg5", "Sh6", "gxh6", "Lg7", "hxg7", "a6", "gxh8"}) type(m);
  ASSERT_TRUE(form_->game().Timer1.enabled()) << "no piece typed: the choice runs";
  EXPECT_FALSE(in().promotionLetter('K'));
  EXPECT_TRUE(in().promotionLetter('S'));
  EXPECT_FALSE(form_->game().Timer1.enabled());
  bool knight = false;
  for (const auto& f : s().Reihe_Springer_weiss) knight = knight || f.isOn(8, 8);
  EXPECT_TRUE(knight);
  EXPECT_EQ(newest(true).substr(0, 9), "B G7 x H8");
  // Typed with its piece, the choice never waits.
  form_->game().Button2Click();
  for (const char* m : {"h4", "g5", "hxg5", "Sh6", "gxh6", "Lg7", "hxg7", "a6", "gxh8=T"}) type(m);
  EXPECT_FALSE(form_->game().Timer1.enabled());
  bool rook = false;
  for (const auto& f : s().Reihe_Turm_weiss) rook = rook || f.isOn(8, 8);
  EXPECT_TRUE(rook);
}

TEST_F(MoveInputTest, ASquareAndTheBoardAsAScreenReaderSaysThem) {
  EXPECT_EQ(in().squareSpeech({5, 2}), "e2, weißer Bauer");
  EXPECT_EQ(in().squareSpeech({4, 8}), "d8, schwarze Dame");
  EXPECT_EQ(in().squareSpeech({5, 4}), "e4, leer");
  EXPECT_EQ(in().boardSpeech(form_->amZugText(), form_->standText()), "Weiß am Zug");
  type("e4");
  EXPECT_EQ(in().squareSpeech({5, 4}), "e4, weißer Bauer");
  EXPECT_EQ(in().boardSpeech(form_->amZugText(), form_->standText()), "Schwarz am Zug. Letzter Zug: B E2 - E4");
  type("e5");
  EXPECT_EQ(in().boardSpeech(form_->amZugText(), form_->standText()), "Weiß am Zug. Letzter Zug: B E7 - E5");
}

// Shared-file play: the file is what the opponent sees.
TEST_F(MoveInputTest, AWaitingMoveReachesTheSharedFileOnlyWhenConfirmed) {
  form_->game().CheckBox2.setChecked(true);
  type("e4");
  const std::string afterE4 = file("spiel.kvz");
  ASSERT_NE(afterE4.find("B E2 - E4"), std::string::npos) << "without the setting the move is saved at once";

  in().Zugbestaetigen1.checked = true;
  in().pick();  // nothing at e2 any more; the cursor went to e4 with the move
  in().escape();
  in().cursor = {5, 7};
  in().pick();
  in().moveCursor(0, -2);
  in().pick();  // e7-e5, by the board's keyboard
  EXPECT_TRUE(in().waiting());
  EXPECT_FALSE(form_->files().Timer3.enabled()) << "no reload replaces the board under a waiting move";
  EXPECT_EQ(newest(false), "B E7 - E5");
  EXPECT_EQ(file("spiel.kvz"), afterE4);
  // Nothing else moves while it waits.
  in().cursor = {7, 1};
  in().pick();
  EXPECT_EQ(s().VonX, -1);
  EXPECT_EQ(file("spiel.kvz"), afterE4);

  // Escape: back at no cost, the file untouched, the clock time Black's own.
  in().takeBack();
  EXPECT_FALSE(in().waiting());
  EXPECT_TRUE(s().ListBox2.items.empty());
  EXPECT_TRUE(s().WeissAmZug == false);
  EXPECT_EQ(in().squareSpeech({5, 7}), "e7, schwarzer Bauer");
  EXPECT_EQ(file("spiel.kvz"), afterE4);
  EXPECT_EQ(s().Panel6.caption, "Zug:1");

  // Played again and confirmed: now it is saved.
  type("e5");
  EXPECT_TRUE(in().waiting());
  EXPECT_EQ(file("spiel.kvz"), afterE4);
  in().enter();  // Enter confirms
  EXPECT_FALSE(in().waiting());
  EXPECT_NE(file("spiel.kvz").find("B E7 - E5"), std::string::npos);
  EXPECT_TRUE(form_->files().Timer3.enabled());
}

TEST_F(MoveInputTest, WhatReplacedTheGameUnderAWaitingMoveStays) {
  in().Zugbestaetigen1.checked = true;
  form_->game().CheckBox2.setChecked(true);
  type("e4");
  ASSERT_TRUE(in().waiting());
  // A new game meanwhile: nothing left to confirm or to take back.
  form_->game().Button2Click();
  EXPECT_FALSE(in().waiting());
  in().escape();
  EXPECT_TRUE(s().ListBox1.items.empty());
  type("d4");
  ASSERT_TRUE(in().waiting());
  EXPECT_FALSE(fs::exists(dir_ / "spiel.kvz") && file("spiel.kvz").find("D2 - D4") != std::string::npos);
  in().confirm();
  EXPECT_NE(file("spiel.kvz").find("B D2 - D4"), std::string::npos);
  EXPECT_EQ(file("spiel.kvz").find("E2 - E4"), std::string::npos) << "the move before the new game never went out";
}

TEST_F(MoveInputTest, TheClocksAfterATakeBackCountTheWaitForTheMover) {
  in().Zugbestaetigen1.checked = true;
  auto& g = form_->game();
  g.Label5.caption = "00:01:00";
  g.Label6.caption = "00:02:00";
  type("e4");
  ASSERT_TRUE(in().waiting());
  g.Label6.caption = "00:02:05";  // Black's clock ran while the move waited
  in().escape();
  EXPECT_EQ(g.Label5.caption, "00:01:05");
  EXPECT_EQ(g.Label6.caption, "00:02:00");
  EXPECT_EQ(g.Label11.caption, "00:01:05");
  EXPECT_TRUE(s().WeissAmZug);
}

// Mail play: the send window is the last guard before the move leaves.
TEST_F(MoveInputTest, AWaitingMoveIsMailedOnlyWhenConfirmed) {
  form_->sendIniPath = (dir_ / "none.ini").string();
  form_->EmailGegnerEdit().text = "bob@chess.test";
  form_->game().CheckBox3.setChecked(true);
  std::vector<std::string> subjects;
  form_->showSendWindow = [&](mailplay::TSmtpTestForm& w) {
    subjects.push_back(w.SubjectEdit.text);
    w.BitBtn1Click();
  };
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    subjects.clear();
    form_->game().Button2Click();
    in().Zugbestaetigen1.checked = confirm;
    type("e4");
    if (confirm) {
      EXPECT_TRUE(subjects.empty());
      EXPECT_FALSE(fs::exists(dir_ / "bob@chess.test.kvz"));
      in().takeBack();
      EXPECT_TRUE(subjects.empty()) << "taken back, nothing goes out";
      type("d4");
      in().confirm();
    }
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_EQ(subjects[0], confirm ? "KALVORINS-EMAIL-SCHACH: B D2 - D4" : "KALVORINS-EMAIL-SCHACH: B E2 - E4");
    // The manual send is no move: it is never held back.
    form_->BitBtn2Click();
    EXPECT_EQ(subjects.size(), 2u);
    fs::remove(dir_ / "bob@chess.test.kvz");
  }
}

TEST_F(MoveInputTest, TheSettingIsStoredAndOffByDefault) {
  EXPECT_FALSE(in().Zugbestaetigen1.checked);
  in().Zugbestaetigen1.checked = true;
  form_->FormClose();
  form_ = std::make_unique<TSchach_Form>(loop_, dialogs_, (dir_ / "config" / "settings.conf").string());
  form_->FormCreate();
  EXPECT_TRUE(in().Zugbestaetigen1.checked);
}

}  // namespace
}  // namespace pp::app
