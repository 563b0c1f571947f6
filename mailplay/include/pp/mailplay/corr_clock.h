#pragma once
// The correspondence clock: days of reflection per side, counted from the
// dates of a game's mails. Pure functions over calendar days; the game's
// running clocks (hh:mm:ss in the file) stay as they are beside it.
//
// How a move's reflection time is counted, in whole days:
//  - It runs from the day the opponent's move was received to the day the
//    reply went out. The day of receipt does not count, the day of dispatch
//    does: days used = dispatch day - receipt day. A reply sent on the day of
//    receipt uses 0 days; received on the 5th, sent on the 8th uses 3.
//  - White's first move counts from the day the game started.
//  - A move not yet sent counts up to today the same way.
//  - A day of leave ("Urlaub") of the side to move, inside that span, does
//    not count. Leave counts only up to the yearly allowance: in each
//    calendar year the first days of leave, in date order, up to the
//    allowance; the days beyond it count as reflection time.
//  - "N Tage pro Zug": each move may use at most N days.
//    "M Züge in D Tagen": after each M moves of a side, its days used in all
//    may be at most D times the number of such periods; time a side leaves
//    unused carries forward.
//  - A side that has used more than its limit has exceeded it ("left" below
//    zero). That is a claim for the opponent to make, never a result the
//    program enters by itself.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pp::mailplay {

// A calendar day: days since 1970-01-01 (proleptic Gregorian).
using Day = std::int32_t;

Day dayFromCivil(int year, int month, int day);
struct CivilDate {
  int year, month, day;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};
CivilDate civilFromDay(Day d);
// "2027-01-04"; and back. The reader takes exactly this form, years
// 1900 to 9999 and real dates only.
std::string dayText(Day d);
std::optional<Day> dayOfText(std::string_view text);
// The calendar date a mail's Date header names, in the sender's own zone as
// written ("Mon, 4 Jan 2027 23:30:00 +0100" is 2027-01-04): the day the
// sender dispatched it. nullopt when it is no date.
std::optional<Day> dayOfMailDate(std::string_view dateHeader);
// The local calendar day of a moment (0 when it has none).
Day localDayOf(std::time_t t);

struct TimeControl {
  enum class Kind { None, DaysPerMove, MovesInDays };
  Kind kind = Kind::None;
  int moves = 0;  // MovesInDays: M
  int days = 0;   // DaysPerMove: N; MovesInDays: D
  friend bool operator==(const TimeControl&, const TimeControl&) = default;
};
inline constexpr int kMaxControlDays = 3650;
inline constexpr int kMaxControlMoves = 200;
// "5 Tage pro Zug", "10 Züge in 50 Tagen" (UTF-8; "1 Tag pro Zug" in the
// singular); empty for None. The reader takes these and their ASCII forms
// ("Zuege"), any blanks between the words.
std::string controlText(const TimeControl& c);
std::optional<TimeControl> controlOfText(std::string_view text);

// Days during which a side's clock stands still, both ends included.
struct Leave {
  Day first = 0, last = 0;
  friend bool operator==(const Leave&, const Leave&) = default;
};

struct ClockSettings {
  int leaveAllowance = 45;  // days of leave per calendar year
  int reminderDays = 2;     // remind when the player's time left falls under this
  int silentDays = 14;      // the opponent is silent after this many days
};

// The dates of one half-move: when its mail went out and when it was
// received. For the player's own moves "received" is when the opponent got
// it as far as this program knows (the day it went out, unless the
// opponent's count says otherwise).
struct MoveDates {
  Day sent = 0, received = 0;
  friend bool operator==(const MoveDates&, const MoveDates&) = default;
};

// What a game's correspondence clock is counted from.
struct ClockFacts {
  TimeControl control;
  Day start = 0;                   // the game's start: White's first reflection begins
  std::vector<MoveDates> moves;    // one per half-move played, in playing order
  std::vector<Leave> leaveWhite, leaveBlack;
  friend bool operator==(const ClockFacts&, const ClockFacts&) = default;
};

struct SideTime {
  int used = 0;          // days used in all, the running move included
  int left = 0;          // days left until the next limit (negative: exceeded); 0 without a control
  bool exceeded = false; // over a limit, now or at an earlier move
  int exceededAtMove = 0;  // the side's move (from 1) at which it first went over; 0 none
  friend bool operator==(const SideTime&, const SideTime&) = default;
};

struct ClockState {
  SideTime white, black;
  bool whiteToMove = true;
  friend bool operator==(const ClockState&, const ClockState&) = default;
};

// The leave days that stop a clock: the ranges merged and cut to the yearly
// allowance, in date order.
std::vector<Leave> effectiveLeave(std::vector<Leave> leave, int yearlyAllowance);
// Days of [from + 1, to] that are leave (ranges as effectiveLeave gives them).
int leaveDaysIn(const std::vector<Leave>& effective, Day from, Day to);
// The reflection days of one span: to - from less the leave in it (never below 0).
int reflectionDays(Day from, Day to, const std::vector<Leave>& effective);

// Both sides' time on `today`; the side to move counts its running move.
// Dates out of order (a reply dated before the move it answers) count 0.
ClockState clockState(const ClockFacts& facts, Day today, const ClockSettings& settings = {});

// What the player should be told about a game on `today`.
struct ClockAlerts {
  bool remind = false;          // the player's move and his time left under reminderDays
  bool opponentSilent = false;  // the opponent's move, unanswered past silentDays
  bool whiteOverTime = false;   // a loss on time White's opponent may claim
  bool blackOverTime = false;
  friend bool operator==(const ClockAlerts&, const ClockAlerts&) = default;
};
// playerWhite: the player has White. Silence counts the days since the
// player's last move went out, less the opponent's leave in them.
ClockAlerts clockAlerts(const ClockFacts& facts, bool playerWhite, Day today, const ClockSettings& settings = {});
// The same from the state clockState gave for these facts and day.
ClockAlerts clockAlerts(const ClockFacts& facts, const ClockState& state, bool playerWhite, Day today,
                        const ClockSettings& settings = {});

// A mail's statement of the sender's count: both sides' days used and left
// after the half-moves the mail's game holds.
struct ClockStatement {
  int halfMoves = 0;
  int whiteUsed = 0, whiteLeft = 0, blackUsed = 0, blackLeft = 0;
  friend bool operator==(const ClockStatement&, const ClockStatement&) = default;
};
inline constexpr char kClockHeader[] = "X-Partiepost-Clock";
// "24; white 12/38; black 20/30" (used/left); read back strictly.
std::string clockHeaderValue(const ClockStatement& s);
std::optional<ClockStatement> readClockHeader(std::string_view value);
ClockStatement statementOf(const ClockState& s, int halfMoves);

// The sender's count beside the receiver's own.
struct ClockComparison {
  bool comparable = true;  // false: the two counts are of different half-moves
  bool whiteDiffers = false, blackDiffers = false;
  int whiteUsedDiff = 0, blackUsedDiff = 0;  // stated minus own
  bool agrees() const { return comparable && !whiteDiffers && !blackDiffers; }
  friend bool operator==(const ClockComparison&, const ClockComparison&) = default;
};
ClockComparison compareClocks(const ClockStatement& stated, const ClockStatement& own);

// The announced leave of a mail: "2027-02-01..2027-02-14, 2027-07-01..2027-07-03".
inline constexpr char kLeaveHeader[] = "X-Partiepost-Leave";
std::string leaveHeaderValue(const std::vector<Leave>& leave);
// nullopt when any range is broken or backwards; at most kMaxLeaveRanges.
inline constexpr std::size_t kMaxLeaveRanges = 32;
std::optional<std::vector<Leave>> readLeaveHeader(std::string_view value);

// The agreed control of a game, carried with its first mail: "10/50" (M/D)
// or "5/move" (N days per move).
inline constexpr char kControlHeader[] = "X-Partiepost-Control";
std::string controlHeaderValue(const TimeControl& c);
std::optional<TimeControl> readControlHeader(std::string_view value);

}  // namespace pp::mailplay
