#include "pp/mailplay/corr_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace pp::mailplay;

Day day(int y, int m, int d) { return dayFromCivil(y, m, d); }
constexpr TimeControl perMove(int n) { return {TimeControl::Kind::DaysPerMove, 0, n}; }
constexpr TimeControl movesIn(int m, int d) { return {TimeControl::Kind::MovesInDays, m, d}; }

// A game from the days each half-move took to answer, every mail arriving on
// the day it went out; White starts on `start`.
ClockFacts played(TimeControl c, Day start, const std::vector<int>& daysPerHalfMove) {
  ClockFacts f;
  f.control = c;
  f.start = start;
  Day at = start;
  for (int d : daysPerHalfMove) {
    at += d;
    f.moves.push_back({at, at});
  }
  return f;
}

TEST(CorrClockDates, CalendarDaysAndTheirTexts) {
  EXPECT_EQ(day(1970, 1, 1), 0);
  EXPECT_EQ(day(2027, 1, 4), 20822);
  EXPECT_EQ(day(1900, 1, 1), -25567);
  EXPECT_EQ(day(9999, 12, 31), 2932896);
  for (Day d : {-25567, -1, 0, 59, 11016, 11017, 20822, 2932896})
    EXPECT_EQ(dayOfText(dayText(d)), d) << dayText(d);
  EXPECT_EQ(dayText(day(2028, 2, 29)), "2028-02-29");
  EXPECT_EQ(civilFromDay(day(2000, 2, 29)), (CivilDate{2000, 2, 29}));

  for (const char* bad : {"2027-02-29", "1900-02-29", "2027-13-01", "2027-00-10", "2027-1-04", "1899-12-31",
                          "2027-01-04 ", "2027/01/04", "", "+027-01-04", "2027-01-4x"})
    EXPECT_EQ(dayOfText(bad), std::nullopt) << bad;
}

TEST(CorrClockDates, TheDayAMailWasSentIsTheSendersDate) {
  const struct {
    const char* header;
    std::optional<Day> day;
  } cases[] = {
      {"Mon, 4 Jan 2027 23:30:00 +0100", day(2027, 1, 4)},  // UTC is the 4th too, but the sender's date counts
      {"Tue, 5 Jan 2027 00:10:00 +0100", day(2027, 1, 5)},  // still the 4th in UTC
      {"5 Jan 2027 10:00 -0500", day(2027, 1, 5)},
      {"  Tue,  05 JAN 2027 10:00:00 GMT", day(2027, 1, 5)},
      {"Sat, 1 Jan 99 10:00:00 +0000", day(1999, 1, 1)},
      {"Sat, 1 Jan 27 10:00:00 +0000", day(2027, 1, 1)},
      {"Sun, 29 Feb 2027 10:00:00 +0000", std::nullopt},
      {"Mon, 4 Jnu 2027 10:00:00 +0000", std::nullopt},
      {"Mon, 4 Jan 202 10:00:00 +0000", std::nullopt},
      {"gestern", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dayOfMailDate(c.header), c.day) << c.header;
}

TEST(CorrClockControl, TextsAndTheirReading) {
  const struct {
    TimeControl control;
    const char* text;
  } cases[] = {
      {perMove(5), "5 Tage pro Zug"},
      {perMove(1), "1 Tag pro Zug"},
      {movesIn(10, 50), "10 Z\xC3\xBCge in 50 Tagen"},
      {movesIn(1, 1), "1 Zug in 1 Tag"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(controlText(c.control), c.text);
    EXPECT_EQ(controlOfText(c.text), c.control) << c.text;
    EXPECT_EQ(readControlHeader(controlHeaderValue(c.control)), c.control) << controlHeaderValue(c.control);
  }
  EXPECT_EQ(controlOfText("  10  Zuege in\t50 Tagen "), movesIn(10, 50));
  EXPECT_EQ(controlHeaderValue(movesIn(10, 50)), "10/50");
  EXPECT_EQ(controlHeaderValue(perMove(3)), "3/move");
  EXPECT_EQ(readControlHeader(" none "), TimeControl{});
  for (const char* bad : {"0 Tage pro Zug", "5 Tage", "-5 Tage pro Zug", "10 Z\xC3\xBCge in 0 Tagen", "9999 Tage pro Zug",
                          "201 Z\xC3\xBCge in 50 Tagen", "zehn Z\xC3\xBCge in 50 Tagen", ""})
    EXPECT_EQ(controlOfText(bad), std::nullopt) << bad;
  for (const char* bad : {"10/", "/50", "0/50", "10/0", "10/50x", "3/moves", "3 / move", "", "4000/move"})
    EXPECT_EQ(readControlHeader(bad), std::nullopt) << bad;
}

TEST(CorrClockLeave, RangesMergeAndStopAtTheYearlyAllowance) {
  const struct {
    const char* what;
    std::vector<Leave> leave;
    int allowance;
    std::vector<Leave> effective;
  } cases[] = {
      {"overlapping and touching ranges merge",
       {{day(2027, 3, 5), day(2027, 3, 10)}, {day(2027, 3, 1), day(2027, 3, 6)}, {day(2027, 3, 11), day(2027, 3, 12)}},
       45,
       {{day(2027, 3, 1), day(2027, 3, 12)}}},
      {"the allowance takes the earliest days of a year",
       {{day(2027, 6, 1), day(2027, 6, 30)}, {day(2027, 8, 1), day(2027, 8, 31)}},
       45,
       {{day(2027, 6, 1), day(2027, 6, 30)}, {day(2027, 8, 1), day(2027, 8, 15)}}},
      {"a new year brings a new allowance",
       {{day(2027, 12, 20), day(2028, 1, 10)}},
       5,
       {{day(2027, 12, 20), day(2027, 12, 24)}, {day(2028, 1, 1), day(2028, 1, 5)}}},
      {"a backwards range is no leave", {{day(2027, 3, 5), day(2027, 3, 1)}}, 45, {}},
      {"no allowance, no leave", {{day(2027, 3, 1), day(2027, 3, 5)}}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(effectiveLeave(c.leave, c.allowance), c.effective) << c.what;

  // The day a span starts on is not one of its days; the day it ends on is.
  const std::vector<Leave> l{{day(2027, 3, 1), day(2027, 3, 5)}};
  EXPECT_EQ(leaveDaysIn(l, day(2027, 3, 1), day(2027, 3, 5)), 4);
  EXPECT_EQ(leaveDaysIn(l, day(2027, 2, 28), day(2027, 3, 10)), 5);
  EXPECT_EQ(reflectionDays(day(2027, 2, 27), day(2027, 3, 8), l), 4);
  EXPECT_EQ(reflectionDays(day(2027, 3, 8), day(2027, 3, 8), l), 0);
  EXPECT_EQ(reflectionDays(day(2027, 3, 8), day(2027, 3, 1), l), 0);  // dates out of order
}

TEST(CorrClockState, DaysUsedAndLeftByControl) {
  const Day s = day(2027, 1, 4);
  const struct {
    const char* what;
    ClockFacts facts;
    Day today;
    SideTime white, black;
  } cases[] = {
      {"a reply on the day of receipt uses no day", played(perMove(3), s, {0, 0}), s, {0, 3}, {0, 3}},
      {"received on the 5th, sent on the 8th: 3 days", played(perMove(3), s, {1, 3}), s + 4, {1, 3}, {3, 3}},
      {"the running move counts up to today", played(perMove(3), s, {1, 2}), s + 5, {3, 1}, {2, 3}},
      {"over a per-move limit once is over for good", played(perMove(3), s, {4, 1, 1}), s + 6,
       {5, 3, true, 1}, {1, 3}},
      {"the running move past its limit", played(perMove(3), s, {1}), s + 6, {1, 3}, {5, -2, true, 1}},
      {"10 in 50: a quick start leaves time for later", played(movesIn(10, 50), s, {1, 2, 1, 2}), s + 6,
       {2, 48}, {4, 46}},
      {"unused time carries into the next period",
       played(movesIn(2, 10), s, {1, 0, 1, 0, 15, 0}), s + 17, {17, 3}, {0, 20}},
      {"a period overrun stays an overrun", played(movesIn(2, 10), s, {6, 0, 6, 0}), s + 12,
       {12, 8, true, 2}, {0, 20}},
      {"the limit itself is still in time", played(movesIn(2, 10), s, {4, 0, 6, 0}), s + 10, {10, 10}, {0, 20}},
      {"no control: days counted, nothing left or over", played({}, s, {4, 7}), s + 12, {5, 0}, {7, 0}},
  };
  for (const auto& c : cases) {
    const ClockState st = clockState(c.facts, c.today);
    EXPECT_EQ(st.white, c.white) << c.what << " (White)";
    EXPECT_EQ(st.black, c.black) << c.what << " (Black)";
    EXPECT_EQ(st.whiteToMove, c.facts.moves.size() % 2 == 0) << c.what;
  }
}

TEST(CorrClockState, ReceiptAndDispatchOnDifferentDays) {
  // White's move goes out on the 6th and reaches Black on the 8th; Black
  // answers on the 9th and White has it on the 12th.
  ClockFacts f;
  f.control = perMove(5);
  f.start = day(2027, 1, 4);
  f.moves = {{day(2027, 1, 6), day(2027, 1, 8)}, {day(2027, 1, 9), day(2027, 1, 12)}};
  const ClockState st = clockState(f, day(2027, 1, 15));
  EXPECT_EQ(st.white, (SideTime{2 + 3, 2}));
  EXPECT_EQ(st.black, (SideTime{1, 5}));
}

TEST(CorrClockState, LeaveStopsOnlyItsOwnSidesClock) {
  const Day s = day(2027, 3, 1);
  ClockFacts f = played(perMove(10), s, {2, 3});  // White's move due, received on the 6th
  f.leaveWhite = {{day(2027, 3, 8), day(2027, 3, 12)}};
  f.leaveBlack = {{day(2027, 3, 2), day(2027, 3, 30)}};  // outside Black's span but for two days
  const ClockState st = clockState(f, day(2027, 3, 16));
  // White: 2 days, then the 7th and the 13th to 16th count (5 of 10 are leave).
  EXPECT_EQ(st.white, (SideTime{2 + 5, 5}));
  // Black's 3rd to 6th: all leave.
  EXPECT_EQ(st.black, (SideTime{0, 10}));

  // Past the allowance the days count again.
  ClockSettings tight;
  tight.leaveAllowance = 2;
  EXPECT_EQ(clockState(f, day(2027, 3, 16), tight).white, (SideTime{2 + 8, 2}));
}

TEST(CorrClockAlerts, RemindersSilenceAndTimeClaims) {
  const Day s = day(2027, 1, 4);
  const ClockSettings settings;  // 2 days, 14 days
  const struct {
    const char* what;
    ClockFacts facts;
    bool playerWhite;
    Day today;
    ClockAlerts alerts;
  } cases[] = {
      {"two days left: no reminder yet", played(perMove(5), s, {}), true, s + 3, {}},
      {"one day left: reminder", played(perMove(5), s, {}), true, s + 4, {true}},
      {"the opponent's short time is not the player's", played(perMove(5), s, {}), false, s + 4, {}},
      {"no control, no reminder", played({}, s, {}), true, s + 40, {}},
      {"14 days of silence are not yet too many", played(perMove(30), s, {1}), true, s + 15, {}},
      {"15 days are", played(perMove(30), s, {1}), true, s + 16, {false, true}},
      {"silence is counted without a control too", played({}, s, {1}), true, s + 16, {false, true}},
      {"the opponent over time: a claim, and silent", played(perMove(10), s, {1}), true, s + 16,
       {false, true, false, true}},
      {"the player over time", played(perMove(3), s, {1, 1}), true, s + 8, {true, false, true, false}},
      {"a past overrun of the opponent", played(perMove(3), s, {1, 4}), true, s + 5, {false, false, false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(clockAlerts(c.facts, c.playerWhite, c.today, settings), c.alerts) << c.what;

  // The opponent on announced leave is not silent.
  ClockFacts f = played({}, s, {1});
  f.leaveBlack = {{s + 3, s + 10}};
  EXPECT_FALSE(clockAlerts(f, true, s + 16, settings).opponentSilent);
  EXPECT_TRUE(clockAlerts(f, true, s + 24, settings).opponentSilent);
}

TEST(CorrClockStatement, HeaderRoundTripAndStrictReading) {
  const ClockStatement st{24, 12, 38, 20, -2};
  EXPECT_EQ(clockHeaderValue(st), "24; white 12/38; black 20/-2");
  EXPECT_EQ(readClockHeader(clockHeaderValue(st)), st);
  EXPECT_EQ(readClockHeader(" 24 ;  white 12/38 ;black 20/-2 "), st);
  for (const char* bad : {"", "24", "24; white 12/38", "24; black 20/30; white 12/38", "24; white 12/38; black 20/30;",
                          "24; white -1/38; black 20/30", "24; white 12/38; black 20/30 x", "x; white 1/1; black 1/1",
                          "24; white 1234567/1; black 1/1", "24; whitey 1/1; black 1/1"})
    EXPECT_EQ(readClockHeader(bad), std::nullopt) << bad;
}

TEST(CorrClockStatement, TwoCountsOfTheSameGameDisagreeWhereTheirDatesDo) {
  // Black counts its own move from the day it received White's (the 8th);
  // White, not knowing when the mail arrived, counts from the day it went out.
  ClockFacts black;
  black.control = perMove(5);
  black.start = day(2027, 1, 4);
  black.moves = {{day(2027, 1, 6), day(2027, 1, 8)}, {day(2027, 1, 9), day(2027, 1, 9)}};
  ClockFacts white = black;
  white.moves[0].received = white.moves[0].sent;
  const Day today = day(2027, 1, 9);
  const ClockStatement stated = statementOf(clockState(black, today), 2);
  const ClockStatement own = statementOf(clockState(white, today), 2);
  const ClockComparison c = compareClocks(stated, own);
  EXPECT_FALSE(c.agrees());
  EXPECT_TRUE(c.comparable);
  EXPECT_FALSE(c.whiteDiffers);
  EXPECT_TRUE(c.blackDiffers);
  EXPECT_EQ(c.blackUsedDiff, -2);

  EXPECT_TRUE(compareClocks(own, own).agrees());
  ClockStatement otherLeft = own;
  otherLeft.whiteLeft += 1;
  EXPECT_TRUE(compareClocks(otherLeft, own).whiteDiffers);
  ClockStatement later = own;
  later.halfMoves = 3;
  EXPECT_FALSE(compareClocks(later, own).comparable);
  EXPECT_FALSE(compareClocks(later, own).agrees());
}

TEST(CorrClockStatement, LeaveHeader) {
  const std::vector<Leave> l{{day(2027, 2, 1), day(2027, 2, 14)}, {day(2027, 7, 1), day(2027, 7, 1)}};
  EXPECT_EQ(leaveHeaderValue(l), "2027-02-01..2027-02-14, 2027-07-01..2027-07-01");
  EXPECT_EQ(readLeaveHeader(leaveHeaderValue(l)), l);
  EXPECT_EQ(readLeaveHeader(""), std::vector<Leave>{});
  std::string many;
  for (int i = 0; i < 33; ++i) many += (i ? ", " : "") + std::string("2027-02-01..2027-02-02");
  for (std::string bad : {std::string("2027-02-14..2027-02-01"), std::string("2027-02-01-2027-02-14"),
                          std::string("2027-02-01..2027-02-14,"), std::string("2027-02-01..2027-02-30"), many})
    EXPECT_EQ(readLeaveHeader(bad), std::nullopt) << bad;
}

}  // namespace
