#include <gtest/gtest.h>

#include "fixture.h"
#include "pp/testing/temp_dir.h"

namespace pp::files {
namespace {

class ClocksTest : public ::testing::Test {
 protected:
  ManualClock clock;
  PollLoop loop{clock};
};

TEST_F(ClocksTest, TheClocksStopWhenTheGameIsOver) {
  game::SchachGame g(loop);
  HeadlessDialogs d;
  Clocks c(g, d);
  for (const char* m : {"F2F3", "E7E5", "G2G4", "D8H4"}) {
    g.clickSquare({m[0] - 'A' + 1, m[1] - '0'});
    loop.advance(Millis(1000));
    g.clickSquare({m[2] - 'A' + 1, m[3] - '0'});
  }
  ASSERT_EQ(g.state().Stand.ende, game::Ende::Schachmatt);
  loop.advance(Millis(5000));
  EXPECT_EQ(g.Label5.caption, "00:00:02");
  EXPECT_EQ(g.Label6.caption, "00:00:02");
  g.clickSquare({5, 2});  // a click on the board after the end starts nothing
  loop.advance(Millis(3000));
  EXPECT_EQ(g.Label5.caption, "00:00:02");
  g.Button2Click();
  g.clickSquare({5, 2});
  loop.advance(Millis(1000));
  EXPECT_EQ(g.Label5.caption, "00:00:01");
}

TEST_F(ClocksTest, TicksCountForTheSideToMoveAndMoveTheHighlight) {
  game::SchachGame g(loop);
  HeadlessDialogs d;
  Clocks c(g, d);
  for (auto* l : {&g.Label5, &g.Label6, &g.Label11, &g.Label13}) EXPECT_EQ(l->caption, "00:00:00");
  loop.advance(Millis(5000));
  EXPECT_EQ(g.Label5.caption, "00:00:00");  // nothing runs before the first move

  g.clickSquare({5, 2});
  loop.advance(Millis(2000));
  EXPECT_EQ(g.Label5.caption, "00:00:02");
  g.clickSquare({5, 4});
  loop.advance(Millis(1000));
  EXPECT_EQ(g.Label6.caption, "00:00:01");
  EXPECT_EQ(g.Label11.caption, "00:00:02");
  EXPECT_EQ(g.Label13.caption, "00:00:01");
  EXPECT_EQ(g.Label6.color, colors::kWhite);
  EXPECT_EQ(g.Label13.color, colors::kWhite);
  EXPECT_EQ(g.Label5.color, colors::kBtnFace);
  EXPECT_EQ(g.Label11.color, colors::kBtnFace);

  c.Label3Click();  // hands the move to White without a move
  loop.advance(Millis(1000));
  EXPECT_EQ(g.Label5.caption, "00:00:03");
  EXPECT_TRUE(g.state().WeissAmZug);
  c.Label5Click();
  loop.advance(Millis(3000));
  EXPECT_EQ(g.Label5.caption, "00:00:03");
  c.Label6Click();
  c.Label4Click();
  loop.advance(Millis(1000));
  EXPECT_EQ(g.Label6.caption, "00:00:02");

  g.Label6.caption = "23:59:59";
  loop.advance(Millis(1000));
  EXPECT_EQ(g.Label6.caption, "00:00:00");
}

// Answers a message box by letting the clock tick again, as a modal box
// lets timers fire behind it.
class TickingDialogs final : public Dialogs {
 public:
  std::function<void()> whileOpen;
  std::vector<std::string> texts, titles;
  MsgResult messageBox(const std::string& text, const std::string& title, MsgIcon, MsgButtons) override {
    texts.push_back(text);
    titles.push_back(title);
    if (whileOpen) whileOpen();
    return MsgResult::Ok;
  }
  std::optional<std::string> inputQuery(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> openFileName(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFileName(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<Color> chooseColor(Color) override { return std::nullopt; }
  void playSound(const std::string&) override {}
};

// A received file's clock text that is no time is said once, not on every
// one-second tick until someone clicks the box away.
TEST_F(ClocksTest, ACaptionThatIsNoTimeIsReportedOnceAndStaysUnchanged) {
  game::SchachGame g(loop);
  TickingDialogs d;
  Clocks c(g, d);
  g.Label5.caption = "1:xx";
  d.whileOpen = [&] { c.Timer2Timer(); };
  for (int tick = 0; tick < 5; ++tick) c.Timer2Timer();
  ASSERT_EQ(d.texts.size(), 1u);
  EXPECT_EQ(d.texts[0], "'1:xx' ist keine gültige Datums- und Uhrzeitangabe.");
  EXPECT_EQ(d.titles[0], "Partiepost");
  EXPECT_EQ(g.Label5.caption, "1:xx");
  EXPECT_EQ(g.Label11.caption, "00:00:00");

  // Black's clock has its own say; White's again only for another text.
  g.state().WeissAmZug = false;
  g.Label6.caption = "nie";
  for (int tick = 0; tick < 3; ++tick) c.Timer2Timer();
  g.state().WeissAmZug = true;
  c.Timer2Timer();
  g.Label5.caption = "2:yy";
  c.Timer2Timer();
  c.Timer2Timer();
  ASSERT_EQ(d.texts.size(), 3u);
  EXPECT_EQ(d.texts[1], "'nie' ist keine gültige Datums- und Uhrzeitangabe.");
  EXPECT_EQ(d.texts[2], "'2:yy' ist keine gültige Datums- und Uhrzeitangabe.");

  g.Button2Click();
  c.Timer2Timer();
  EXPECT_EQ(g.Label5.caption, "00:00:01");
  g.Label5.caption = "1:xx";  // a valid time in between: said again
  c.Timer2Timer();
  EXPECT_EQ(d.texts.size(), 4u);
}

// Each load of a file with such a clock text says it once more.
TEST_F(ClocksTest, EachLoadOfABadClockTextSaysItOnce) {
  pp::test::TempDir dir;
  const std::string f = dir.file("spiel.kvz", "B E2 - E4\r\nZeit wei\xDF: 00:00:03\r\nZeit schwarz: 1:xx\r\nInvers: NEIN\r\n");
  Window w(loop);
  w.files.LoadName = f;
  for (int load = 1; load <= 2; ++load) {
    w.files.autoload();
    loop.advance(Millis(5500));
    ASSERT_EQ(w.dialogs.messages.size(), std::size_t(load));
    EXPECT_EQ(w.dialogs.messages.back().text, "'1:xx' ist keine gültige Datums- und Uhrzeitangabe.");
  }
}

}  // namespace
}  // namespace pp::files
