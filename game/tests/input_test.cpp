// The click handler and the promotion choice, driven as a player would.
#include <gtest/gtest.h>

#include "pp/platform/poll_loop.h"
#include "support.h"

namespace pp::game {
namespace {

using test::play;
using test::sq;

class Input : public testing::Test {
 protected:
  ManualClock clock;
  PollLoop loop{clock};
  SchachGame g{loop};
  GameState& s = g.state();

  void playAll(std::initializer_list<const char*> moves) {
    for (const char* m : moves) play(g, m);
  }
};

TEST_F(Input, AMoveFromTheStart) {
  g.clickSquare(sq("e2"));
  EXPECT_EQ(s.Label1.caption, "E2 - ");
  EXPECT_EQ(s.Label7.caption, "E2 - ");
  EXPECT_TRUE(g.Timer2.enabled());
  g.clickSquare(sq("e4"));
  EXPECT_EQ(s.Label1.caption, "B E2 - E4");
  EXPECT_EQ(s.Label2.caption, "korrekt");
  EXPECT_EQ(s.Label2.fontColor, Color::rgb(0, 128, 0));
  EXPECT_EQ(s.Label7.caption, "B E2 - E4");
  EXPECT_EQ(s.Label9.caption, "korrekt");
  EXPECT_EQ(s.Label9.fontColor, Color::rgb(0, 128, 0));
  ASSERT_EQ(s.ListBox1.items.size(), 1u);
  EXPECT_EQ(s.ListBox1.items[0], "B E2 - E4");
  EXPECT_FALSE(s.WeissAmZug);
  EXPECT_EQ(s.Panel6.caption, "Zug:1");
  EXPECT_EQ(s.VonX, -1);
  EXPECT_EQ(s.NachX, -1);
}

TEST_F(Input, RefusedMoves) {
  struct Case {
    const char* move;
    const char* text;
  };
  // Black out of turn, a rule refusal, an empty from-square, an own target.
  for (const Case& c : {Case{"e7e5", "E7 - E5"}, Case{"e2e5", "E2 - E5"}, Case{"e4e5", "E4 - E5"},
                        Case{"d1d2", "D1 - D2"}}) {
    const std::string before = test::placement(s);
    play(g, c.move);
    EXPECT_EQ(s.Label1.caption, c.text);
    EXPECT_EQ(s.Label2.caption, "Fehler");
    EXPECT_EQ(s.Label2.fontColor, Color::rgb(255, 0, 0));
    EXPECT_EQ(s.Label9.fontColor, Color::rgb(255, 0, 0));
    EXPECT_EQ(test::placement(s), before);
    EXPECT_TRUE(s.ListBox1.items.empty());
    EXPECT_TRUE(s.WeissAmZug);
    EXPECT_EQ(s.VonX, -1);
  }
}

TEST_F(Input, RefusalsCarryTheirReason) {
  struct Case {
    const char* fen;
    const char* move;
    Ablehnung why;
  };
  const Case cases[] = {
      {test::kStartFen, "e7e5", Ablehnung::abAndereSeite},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", "e2e4", Ablehnung::abAndereSeite},
      {test::kStartFen, "e4e5", Ablehnung::abKeineFigur},
      {test::kStartFen, "d1d2", Ablehnung::abEigeneFigur},
      {test::kStartFen, "a1a5", Ablehnung::abWegVersperrt},
      {test::kStartFen, "c1e3", Ablehnung::abWegVersperrt},
      {"rnbqkbnr/pppp1ppp/8/8/8/4p3/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4", Ablehnung::abWegVersperrt},
      {test::kStartFen, "e2e5", Ablehnung::abZugregel},
      {test::kStartFen, "g1g3", Ablehnung::abZugregel},
      {"4k3/8/8/8/8/8/8/4K2R w - -", "e1g1", Ablehnung::abRochade},
      {"4k3/8/8/8/8/5r2/8/4K2R w K -", "e1g1", Ablehnung::abRochade},
      {"4k3/8/8/8/8/8/4r3/4K3 w - -", "e1f2", Ablehnung::abKoenigImSchach},
      {"4k3/4r3/8/8/8/8/4B3/4K3 w - -", "e2d3", Ablehnung::abKoenigImSchach},
  };
  for (const Case& c : cases) {
    test::placeFen(s, c.fen);
    play(g, c.move);
    EXPECT_EQ(s.Grund, c.why) << c.fen << " " << c.move;
    // The verdict keeps its own texts.
    EXPECT_EQ(s.Label2.caption, c.why == Ablehnung::abKoenigImSchach ? "König bedroht" : "Fehler") << c.move;
  }
  play(g, "e1d1");
  EXPECT_EQ(s.Grund, Ablehnung::abKeine);
  EXPECT_EQ(s.Label2.caption, "korrekt");
}

TEST_F(Input, TheSelectedSquareAgainDeselects) {
  g.clickSquare(sq("g1"));
  g.clickSquare(sq("g1"));
  EXPECT_EQ(s.VonX, -1);
  EXPECT_EQ(s.Label1.caption, "");
  EXPECT_EQ(s.Label2.caption, "");
  EXPECT_EQ(s.Grund, Ablehnung::abKeine);
  EXPECT_TRUE(s.ListBox1.items.empty());
  playAll({"g1f3"});
  EXPECT_EQ(s.ListBox1.items.at(0), "S G1 - F3");
  EXPECT_EQ(s.ZugVon, sq("g1"));
  EXPECT_EQ(s.ZugNach, sq("f3"));
}

TEST_F(Input, CapturesChecksAndTheRecord) {
  playAll({"e2e4", "e7e5", "g1f3", "b8c6", "f3e5", "c6e5", "d2d4", "e5f3"});
  EXPECT_EQ(s.ListBox1.items, (std::vector<std::string>{"B D2 - D4", "S F3 x E5", "S G1 - F3", "B E2 - E4"}));
  EXPECT_EQ(s.ListBox2.items, (std::vector<std::string>{"S E5 - F3+", "S C6 x E5", "S B8 - C6", "B E7 - E5"}));
  EXPECT_EQ(s.ListBox2.items.front(), "S E5 - F3+");
  EXPECT_EQ(s.Label1.caption, "S E5 - F3+");
  EXPECT_EQ(s.Label2.caption, "Schach");
  EXPECT_EQ(s.Label2.fontColor, Color::rgb(0, 128, 0));
  EXPECT_EQ(s.Panel6.caption, "Zug:4");
  // The captured pieces are parked and keep their lists' sizes.
  EXPECT_EQ(s.Reihe_Springer_weiss.size(), 2u);
  EXPECT_EQ(s.Reihe_Springer_weiss[1].X, ParkX);
  EXPECT_EQ(s.Reihe_Bauern_schwarz.size(), 8u);
  play(g, "g2f3");
  EXPECT_EQ(s.ListBox1.items.front(), "B G2 x F3");
}

TEST_F(Input, EnPassantAndCastling) {
  playAll({"e2e4", "a7a6", "e4e5", "d7d5", "e5d6"});
  EXPECT_EQ(s.Label1.caption, "B E5 - D6");
  EXPECT_EQ(s.Label2.caption, "EN PASSANT korrekt");
  EXPECT_EQ(checkpoition(s, 4, 5), 0);
  EXPECT_EQ(s.Reihe_Bauern_schwarz[7].X, ParkX);

  playAll({"b8c6", "g1f3", "a6a5", "f1e2", "a5a4", "e1g1"});
  EXPECT_EQ(s.ListBox1.items.front(), "K E1 - G1");
  EXPECT_EQ(s.Reihe_Turm_weiss[1].X, 6.5);
  EXPECT_EQ(s.Reihe_Turm_weiss[1].Y, 1.5);
  EXPECT_EQ(s.Reihe_Turm_weiss[0].X, 1.5);

  playAll({"c8g4", "b1c3", "d8d7", "a2a3", "e8c8"});
  EXPECT_EQ(s.ListBox2.items.front(), "K E8 - C8");
  EXPECT_EQ(s.Reihe_Turm_schwarz[0].X, 4.5);
  EXPECT_EQ(s.Reihe_Turm_schwarz[0].Y, 8.5);
}

TEST_F(Input, UncheckedMoves) {
  g.Zugeprfen1Click();
  ASSERT_FALSE(g.Zugeprfen1.checked);
  play(g, "e7e5");  // Black first
  EXPECT_EQ(s.Label2.caption, "korrekt");
  EXPECT_TRUE(s.WeissAmZug);
  playAll({"g1g5", "g5h8"});  // anywhere but onto its own colour, twice in a row
  EXPECT_EQ(s.ListBox1.items.front(), "S G5 x H8");
  play(g, "b1d2");
  EXPECT_EQ(s.Label2.caption, "Fehler");
  // The king's rook follows an E-to-G move even without checking.
  playAll({"f1f5", "e1g1"});
  EXPECT_EQ(test::placement(s).substr(test::placement(s).rfind('/') + 1), "RNBQ1RK1");
  g.Zugeprfen1Click();
  EXPECT_TRUE(g.Zugeprfen1.checked);
}

TEST_F(Input, OwnKingLeftAttackedIsTakenBack) {
  playAll({"e2e4", "e7e5", "d1h5", "d7d6", "h5e5"});
  ASSERT_EQ(s.Label2.caption, "Schach");
  const std::string before = test::placement(s);
  const auto black = s.ListBox2.items;
  play(g, "a7a6");  // ignores the check
  EXPECT_EQ(s.Label2.caption, "König bedroht");
  EXPECT_EQ(s.Label2.fontColor, Color::rgb(255, 0, 0));
  EXPECT_EQ(s.Label9.caption, "König bedroht");
  EXPECT_EQ(s.Label9.fontColor, Color::rgb(255, 0, 0));
  EXPECT_EQ(s.Label1.caption, "B A7 - A6");
  EXPECT_EQ(test::placement(s), before);
  EXPECT_EQ(s.ListBox2.items, black);
  EXPECT_FALSE(s.WeissAmZug);
  EXPECT_EQ(s.VonX, -1);
  EXPECT_EQ(s.NachX, -1);
  play(g, "e8e7");  // out of check is not enough: E7 is on the queen's file
  EXPECT_EQ(s.Label2.caption, "König bedroht");
  play(g, "f8e7");
  EXPECT_EQ(s.Label2.caption, "korrekt");
}

TEST_F(Input, TakeBackHookOutsideAReplayOnly) {
  int takeBacks = 0;
  g.Button7Click = [&] { ++takeBacks; };
  playAll({"e2e4", "e7e5", "d1h5", "d7d6", "h5e5"});
  // While a file is replayed the game takes the move back itself.
  s.LadenAktiv = true;
  play(g, "a7a6");
  EXPECT_EQ(takeBacks, 0);
  EXPECT_EQ(s.ListBox2.items.front(), "B D7 - D6");
  EXPECT_EQ(s.Label2.caption, "König bedroht");
  s.LadenAktiv = false;
  // Otherwise the take-back hook rebuilds the game; the entry is left for it.
  play(g, "a7a6");
  EXPECT_EQ(takeBacks, 1);
  EXPECT_EQ(s.ListBox2.items.front(), "B A7 - A6");
  EXPECT_EQ(s.Label2.caption, "König bedroht");
  EXPECT_EQ(s.Label9.caption, "König bedroht");
  // Should nothing be read back, the squares stay set: the next click resets.
  EXPECT_EQ(s.VonX, 1);
  EXPECT_EQ(s.NachX, 1);
  g.clickSquare(sq("e2"));
  EXPECT_EQ(s.Label1.caption, "  ");
  EXPECT_EQ(s.Label7.caption, "  ");
  EXPECT_EQ(s.VonX, -1);
  EXPECT_EQ(s.NachX, -1);
}

TEST_F(Input, SavesSendsAndFocusesAfterAMove) {
  int saves = 0, sends = 0;
  g.autosave = [&] { ++saves; };
  g.BitBtn2Click = [&] { ++sends; };
  g.Panel1.visible = true;
  g.FensterSichtbar = true;
  play(g, "e2e4");
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(s.ListBox1.focused);
  g.CheckBox2.setChecked(true);
  play(g, "e7e5");
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(s.ListBox2.focused);
  EXPECT_FALSE(s.ListBox1.focused);
  g.CheckBox3.setChecked(true);
  play(g, "g1f3");
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(sends, 1);
  EXPECT_TRUE(g.Timer4.enabled());
  EXPECT_EQ(g.Timer4.interval(), 60000);
  EXPECT_TRUE(g.SpeedButton5.visible);
  EXPECT_FALSE(g.SpeedButton6.visible);
  // Already on: the timer is left alone.
  g.Timer4.setInterval(1000);
  play(g, "b8c6");
  EXPECT_EQ(g.Timer4.interval(), 1000);
  // A refused move and a replayed one neither save nor send.
  play(g, "a1a5");
  s.LadenAktiv = true;
  play(g, "f1c4");
  EXPECT_EQ(saves, 3);
  EXPECT_EQ(sends, 2);
  // Hidden side panel: no focus change.
  s.LadenAktiv = false;
  g.Panel1.visible = false;
  s.ListBox1.focused = false;
  play(g, "g8f6");
  EXPECT_FALSE(s.ListBox2.focused);
}

// A replay enters its lines by square (clickOn) or as the game's moves
// (playRecorded): neither saves, sends nor takes back through the file, even
// with no load flagged; only the player's own clicks do.
TEST_F(Input, OnlyThePlayersOwnMovesSaveSendAndTakeBack) {
  int saves = 0, sends = 0, takeBacks = 0;
  g.autosave = [&] { ++saves; };
  g.BitBtn2Click = [&] { ++sends; };
  g.Button7Click = [&] { ++takeBacks; };
  g.CheckBox2.setChecked(true);
  g.CheckBox3.setChecked(true);
  Game value;
  struct Step {
    const char* move;
    bool byGame;        // playRecorded, else clickOn on both squares
    const char* entry;  // newest entry of the mover's list afterwards
    const char* verdict;
  };
  const Step steps[] = {
      {"e2e4", false, "B E2 - E4", "korrekt"},      {"e7e5", true, "B E7 - E5", "korrekt"},
      {"d1h5", false, "D D1 - H5", "korrekt"},      {"d7d6", true, "B D7 - D6", "korrekt"},
      {"h5e5", true, "D H5 x E5+", "Schach"},       {"a7a6", false, "B D7 - D6", "König bedroht"},
  };
  bool white = true;
  for (const Step& st : steps) {
    SCOPED_TRACE(st.move);
    const Move m{sq(std::string_view(st.move).substr(0, 2)), sq(std::string_view(st.move).substr(2, 2))};
    if (st.byGame) {
      EXPECT_TRUE(g.playRecorded(value, m).accepted());
    } else {
      g.clickOn(m.from);
      g.clickOn(m.to);
      if (accepted(s.Zugurteil)) {
        ASSERT_TRUE(value.play(m).accepted());
      }
    }
    EXPECT_EQ((white ? s.ListBox1 : s.ListBox2).items.front(), st.entry);
    white = !white;
    EXPECT_EQ(s.Label2.caption, st.verdict);
    EXPECT_EQ(s.Label9.caption, st.verdict);
  }
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(takeBacks, 0);
  EXPECT_FALSE(g.Timer4.enabled());
  const std::string fen = value.position().fen();
  EXPECT_EQ(test::placement(s), fen.substr(0, fen.find(' ')));
  // The player's own move, by the mouse, is saved and sent.
  play(g, "f8e7");
  EXPECT_EQ(s.Label2.caption, "korrekt");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(sends, 1);
  EXPECT_TRUE(g.Timer4.enabled());
}

TEST_F(Input, NewGame) {
  int rotations = 0;
  g.CheckBox1.onClick = [&] { ++rotations; };
  g.CheckBox1.setChecked(true);
  playAll({"e2e4", "e7e5"});
  g.Label5.caption = "00:01:02";
  g.Timer2.setEnabled(false);
  s.WeissAmZug = false;
  g.Button2Click();
  EXPECT_FALSE(g.CheckBox1.checked());
  EXPECT_EQ(rotations, 2);
  EXPECT_TRUE(s.WeissAmZug);
  EXPECT_TRUE(g.Timer2.enabled());
  EXPECT_TRUE(s.ListBox1.items.empty());
  EXPECT_TRUE(s.ListBox2.items.empty());
  EXPECT_EQ(s.Label1.caption, "");
  for (const Label* l : {&g.Label5, &g.Label6, &g.Label11, &g.Label13}) EXPECT_EQ(l->caption, "00:00:00");
  EXPECT_EQ(test::placement(s), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR");
}

struct PixelCase {
  int x, y, w, h;
  bool coords, rotated;
  const char* square;
};

TEST(Pixels, ToSquare) {
  const PixelCase cases[] = {
      {0, 0, 400, 400, false, false, "a8"},
      {399, 399, 400, 400, false, false, "h1"},  // the last pixel column is column 8
      {399, 200, 400, 400, false, false, "h4"},
      {49, 50, 400, 400, false, false, "a7"},
      {0, 0, 400, 400, false, true, "h1"},  // turned: top left is H1
      {399, 399, 400, 400, false, true, "a8"},
      {5, 100, 410, 410, true, false, "a6"},  // the strip left of the squares
      {9, 0, 410, 410, true, false, "a8"},
      {60, 46, 410, 410, true, false, "b8"},
      {409, 409, 410, 410, true, false, "h1"},
      {5000, -5000, 400, 400, false, false, "h8"},  // clamped
      {-5000, 5000, 400, 400, true, true, "h8"},
      {100, 100, 0, 0, false, false, "h1"},  // a board of no size does not crash
      {0, 0, 0, 0, false, false, "a8"},
      {3, 3, 10, 10, true, false, "a1"},
  };
  for (const PixelCase& c : cases)
    EXPECT_EQ(pixelToSquare(c.x, c.y, c.w, c.h, c.coords, c.rotated), sq(c.square))
        << c.x << "," << c.y << " on " << c.w << "x" << c.h << " " << c.coords << c.rotated;
}

TEST(Pixels, SquareCentresMapBack) {
  for (int w : {60, 97, 400, 641}) {
    for (int h : {60, 133, 400}) {
      for (bool coords : {false, true}) {
        for (bool rot : {false, true}) {
          for (int x = 1; x <= 8; ++x) {
            for (int y = 1; y <= 8; ++y) {
              int px = 0, py = 0;
              squareToPixel({x, y}, w, h, coords, rot, px, py);
              EXPECT_EQ(pixelToSquare(px, py, w, h, coords, rot), (Square{x, y}))
                  << w << "x" << h << " " << coords << rot << " " << squareText(x, y);
            }
          }
        }
      }
    }
  }
}

TEST_F(Input, ClicksOnATurnedBoardWithCoordinates) {
  g.CheckBox1.setChecked(true);
  g.Koordinatenanzeigen1.checked = true;
  g.Chart1.width = 410;
  g.Chart1.height = 410;
  g.Chart1ClickBackground(185, 70);  // E2 seen from Black's side
  EXPECT_EQ(s.Label1.caption, "E2 - ");
  g.Chart1ClickBackground(185, 170);
  EXPECT_EQ(s.Label1.caption, "B E2 - E4");
}

class Promotion : public Input {
 protected:
  void toPromotion() {
    // White's A pawn walks through to A8 (capturing on B7) while Black shuffles a knight.
    test::placeFen(s, "4k3/1P6/8/8/8/8/8/4K3 w - -");
    s.ListBox1.clear();
    s.ListBox2.clear();
  }
};

TEST_F(Promotion, CycleAndAccept) {
  toPromotion();
  play(g, "b7b8");
  EXPECT_EQ(s.Label1.caption, "B B7 - B8+");
  EXPECT_EQ(s.Label2.caption, "Schach");  // judged with the queen already there
  EXPECT_EQ(s.ListBox1.items.front(), "B B7 - B8+");
  EXPECT_TRUE(g.Timer1.enabled());
  EXPECT_TRUE(g.Button3.visible);
  ASSERT_EQ(s.Reihe_Dame_weiss.size(), 1u);
  EXPECT_EQ(s.Reihe_Dame_weiss[0].label(), "neue Dame");
  EXPECT_EQ(checkpoition(s, 2, 8), 1);
  EXPECT_FALSE(s.BauerAufFeld);
  EXPECT_EQ(s.Reihe_Bauern_weiss.size(), 8u);

  struct Step {
    Art art;
    const char* label;
  };
  for (const Step& st : {Step{Art::Turm, "neue Turm"}, Step{Art::Springer, "neue Springer"},
                         Step{Art::Laeufer, "neue Läufer"}, Step{Art::Dame, "neue Dame"}}) {
    loop.advance(Millis(1000));
    const Reihe& r = s.liste(st.art, true);
    ASSERT_FALSE(r.empty());
    bool found = false;
    for (const Figur& f : r)
      if (f.isOn(2, 8)) found = f.label() == st.label;
    EXPECT_TRUE(found) << st.label;
  }
  // Each tick left the previous candidate parked.
  auto parkedQueens = [&] {
    int n = 0;
    for (const Figur& f : s.Reihe_Dame_weiss) n += f.parked();
    return n;
  };
  EXPECT_EQ(s.Reihe_Dame_weiss.size(), 2u);
  EXPECT_EQ(parkedQueens(), 1);
  g.Panel1.visible = true;
  g.FensterSichtbar = true;
  loop.advance(Millis(1500));  // now a rook
  EXPECT_TRUE(g.Button3.focused);
  g.Button3Click();
  EXPECT_FALSE(g.Timer1.enabled());
  EXPECT_FALSE(g.Button3.visible);
  loop.advance(Millis(5000));
  int rooks = 0;
  for (const Figur& f : s.Reihe_Turm_weiss) rooks += f.isOn(2, 8);
  EXPECT_EQ(rooks, 1);
  EXPECT_EQ(s.Reihe_Dame_weiss.size(), 2u);
  EXPECT_EQ(parkedQueens(), 2);
}

TEST_F(Promotion, NextClickAcceptsTheShownPiece) {
  toPromotion();
  play(g, "b7b8");
  g.clickSquare(sq("e8"));  // accepts the queen, then selects E8
  EXPECT_FALSE(g.Timer1.enabled());
  EXPECT_EQ(s.VonX, 5);
  bool queen = false;
  for (const Figur& f : s.Reihe_Dame_weiss) queen = queen || f.isOn(2, 8);
  EXPECT_TRUE(queen);
  g.clickSquare(sq("d8"));
  EXPECT_EQ(s.Label2.caption, "König bedroht");  // D8 is covered by the new queen
  play(g, "e8e7");
  EXPECT_EQ(s.Label2.caption, "korrekt");
}

TEST_F(Promotion, BlackCandidatesAndNewGameEndsTheChoice) {
  test::placeFen(s, "4k3/8/8/8/8/8/6p1/4K3 b - -");
  play(g, "g2g1");
  EXPECT_EQ(s.ListBox2.items.front(), "B G2 - G1+");
  EXPECT_EQ(s.Reihe_Dame_schwarz.size(), 1u);
  loop.advance(Millis(3000));
  EXPECT_EQ(s.Reihe_Laeufer_schwarz[s.Reihe_Laeufer_schwarz.size() - 1].label(), "neue Läufer");
  EXPECT_EQ(checkpoition(s, 7, 1), 2);
  g.Button2Click();
  EXPECT_FALSE(g.Timer1.enabled());
  EXPECT_FALSE(g.Button3.visible);
  loop.advance(Millis(3000));
  EXPECT_EQ(test::placement(s), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR");
}

}  // namespace
}  // namespace pp::game
