#include "pp/mailplay/corr_clock.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "pp/platform/text.h"

namespace pp::mailplay {

namespace {

constexpr int kMinYear = 1900, kMaxYear = 9999;

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

bool realDate(int y, int m, int d) {
  return y >= kMinYear && y <= kMaxYear && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

// A whole unsigned number of at most `maxDigits` digits at s[i], advancing i.
std::optional<int> number(std::string_view s, std::size_t& i, std::size_t maxDigits = 6) {
  std::size_t j = i;
  while (j < s.size() && j - i < maxDigits + 1 && s[j] >= '0' && s[j] <= '9') ++j;
  if (j == i || j - i > maxDigits) return std::nullopt;
  int v = 0;
  std::from_chars(s.data() + i, s.data() + j, v);
  i = j;
  return v;
}

void skipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

bool word(std::string_view s, std::size_t& i, std::string_view w) {
  if (s.substr(i, w.size()) != w) return false;
  i += w.size();
  return true;
}

// The ceiling of a / b for a >= 0, b > 0.
int ceilDiv(int a, int b) { return (a + b - 1) / b; }

struct Side {
  std::vector<int> used;  // per move of this side, in order (the running one last when it runs)
};

}  // namespace

Day dayFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civilFromDay(Day z) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

std::string dayText(Day d) {
  const CivilDate c = civilFromDay(d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::optional<Day> dayOfText(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  std::size_t i = 0;
  const auto y = number(t, i, 4);
  if (!y || i != 4) return std::nullopt;
  i = 5;
  const auto m = number(t, i, 2);
  if (!m || i != 7) return std::nullopt;
  i = 8;
  const auto d = number(t, i, 2);
  if (!d || i != 10 || !realDate(*y, *m, *d)) return std::nullopt;
  return dayFromCivil(*y, *m, *d);
}

std::optional<Day> dayOfMailDate(std::string_view s) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  std::size_t i = 0;
  skipBlanks(s, i);
  if (const auto comma = s.find(','); comma != std::string_view::npos && comma < 12) i = comma + 1;
  skipBlanks(s, i);
  const auto d = number(s, i, 2);
  if (!d) return std::nullopt;
  skipBlanks(s, i);
  if (i + 3 > s.size()) return std::nullopt;
  const std::string mon = asciiLower(s.substr(i, 3));
  int m = 0;
  for (int k = 0; k < 12; ++k)
    if (mon == kMonths[k]) m = k + 1;
  if (m == 0) return std::nullopt;
  i += 3;
  skipBlanks(s, i);
  const std::size_t yearStart = i;
  auto y = number(s, i, 4);
  if (!y) return std::nullopt;
  if (i - yearStart == 2) *y += *y < 50 ? 2000 : 1900;  // the old two-digit form
  else if (i - yearStart != 4) return std::nullopt;
  if (!realDate(*y, m, *d)) return std::nullopt;
  return dayFromCivil(*y, m, *d);
}

std::string controlText(const TimeControl& c) {
  switch (c.kind) {
    case TimeControl::Kind::None: return {};
    case TimeControl::Kind::DaysPerMove:
      return std::to_string(c.days) + (c.days == 1 ? " Tag pro Zug" : " Tage pro Zug");
    case TimeControl::Kind::MovesInDays:
      return std::to_string(c.moves) + (c.moves == 1 ? " Zug in " : " Z\xC3\xBCge in ") + std::to_string(c.days) +
             (c.days == 1 ? " Tag" : " Tagen");
  }
  return {};
}

std::optional<TimeControl> controlOfText(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t') {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  auto num = [](const std::string& w) -> std::optional<int> {
    std::size_t i = 0;
    auto v = number(w, i, 4);
    if (!v || i != w.size()) return std::nullopt;
    return v;
  };
  auto is = [](const std::string& w, std::initializer_list<std::string_view> forms) {
    return std::find(forms.begin(), forms.end(), w) != forms.end();
  };
  TimeControl c;
  if (words.size() == 4 && is(words[1], {"Tage", "Tag"}) && words[2] == "pro" && words[3] == "Zug") {
    const auto n = num(words[0]);
    if (!n || *n < 1 || *n > kMaxControlDays) return std::nullopt;
    c.kind = TimeControl::Kind::DaysPerMove;
    c.days = *n;
    return c;
  }
  if (words.size() == 5 && is(words[1], {"Z\xC3\xBCge", "Zuege", "Zug"}) && words[2] == "in" &&
      is(words[4], {"Tagen", "Tag"})) {
    const auto m = num(words[0]);
    const auto d = num(words[3]);
    if (!m || !d || *m < 1 || *m > kMaxControlMoves || *d < 1 || *d > kMaxControlDays) return std::nullopt;
    c.kind = TimeControl::Kind::MovesInDays;
    c.moves = *m;
    c.days = *d;
    return c;
  }
  return std::nullopt;
}

std::vector<Leave> effectiveLeave(std::vector<Leave> leave, int yearlyAllowance) {
  std::erase_if(leave, [](const Leave& l) { return l.last < l.first; });
  std::sort(leave.begin(), leave.end(), [](const Leave& a, const Leave& b) { return a.first < b.first; });
  std::vector<Leave> merged;
  for (const Leave& l : leave) {
    if (!merged.empty() && l.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, l.last);
    else
      merged.push_back(l);
  }
  // Cut each calendar year's days to the allowance, the earliest first.
  std::vector<Leave> out;
  int year = 0, usedInYear = 0;
  for (Leave l : merged) {
    while (l.first <= l.last) {
      const int y = civilFromDay(l.first).year;
      if (y != year) {
        year = y;
        usedInYear = 0;
      }
      const Day yearEnd = dayFromCivil(y, 12, 31);
      const Day pieceEnd = std::min(l.last, yearEnd);
      const int room = std::max(0, yearlyAllowance - usedInYear);
      const int take = std::min(room, pieceEnd - l.first + 1);
      if (take > 0) {
        if (!out.empty() && out.back().last + 1 == l.first)
          out.back().last = l.first + take - 1;
        else
          out.push_back({l.first, l.first + take - 1});
        usedInYear += take;
      }
      if (pieceEnd == l.last) break;
      l.first = yearEnd + 1;
    }
  }
  return out;
}

int leaveDaysIn(const std::vector<Leave>& effective, Day from, Day to) {
  int n = 0;
  for (const Leave& l : effective) {
    const Day a = std::max(l.first, from + 1);
    const Day b = std::min(l.last, to);
    if (a <= b) n += b - a + 1;
  }
  return n;
}

int reflectionDays(Day from, Day to, const std::vector<Leave>& effective) {
  if (to <= from) return 0;
  // Dates from a mail may lie centuries apart; a game's sums must not overflow.
  constexpr int kMaxSpan = 100000;
  return std::clamp((to - from) - leaveDaysIn(effective, from, to), 0, kMaxSpan);
}

ClockState clockState(const ClockFacts& f, Day today, const ClockSettings& settings) {
  const std::vector<Leave> leave[2] = {effectiveLeave(f.leaveWhite, settings.leaveAllowance),
                                       effectiveLeave(f.leaveBlack, settings.leaveAllowance)};
  Side sides[2];
  const std::size_t n = f.moves.size();
  for (std::size_t i = 0; i <= n; ++i) {
    const Day from = i == 0 ? f.start : f.moves[i - 1].received;
    const Day to = i < n ? f.moves[i].sent : today;
    sides[i % 2].used.push_back(reflectionDays(from, to, leave[i % 2]));
  }
  const bool whiteToMove = n % 2 == 0;
  ClockState st;
  st.whiteToMove = whiteToMove;
  const TimeControl& c = f.control;
  for (int s = 0; s < 2; ++s) {
    SideTime& t = s == 0 ? st.white : st.black;
    const bool running = (s == 0) == whiteToMove;
    const std::vector<int>& used = sides[s].used;
    int total = 0;
    for (std::size_t k = 0; k < used.size(); ++k) {
      total += used[k];
      const int move = static_cast<int>(k) + 1;
      bool over = false;
      if (c.kind == TimeControl::Kind::DaysPerMove) over = used[k] > c.days;
      if (c.kind == TimeControl::Kind::MovesInDays) over = total > ceilDiv(move, c.moves) * c.days;
      if (over && !t.exceeded) {
        t.exceeded = true;
        t.exceededAtMove = move;
      }
    }
    t.used = total;
    // The move the side makes next: the running one, or the one after its last.
    const int next = static_cast<int>(used.size()) + (running ? 0 : 1);
    const int runningUsed = running ? used.back() : 0;
    if (c.kind == TimeControl::Kind::DaysPerMove) t.left = c.days - runningUsed;
    if (c.kind == TimeControl::Kind::MovesInDays) t.left = ceilDiv(next, c.moves) * c.days - total;
  }
  return st;
}

ClockAlerts clockAlerts(const ClockFacts& f, bool playerWhite, Day today, const ClockSettings& settings) {
  return clockAlerts(f, clockState(f, today, settings), playerWhite, today, settings);
}

ClockAlerts clockAlerts(const ClockFacts& f, const ClockState& st, bool playerWhite, Day today,
                        const ClockSettings& settings) {
  ClockAlerts a;
  const bool hasControl = f.control.kind != TimeControl::Kind::None;
  a.whiteOverTime = hasControl && st.white.exceeded;
  a.blackOverTime = hasControl && st.black.exceeded;
  if (st.whiteToMove == playerWhite) {
    const SideTime& mine = playerWhite ? st.white : st.black;
    a.remind = hasControl && mine.left < settings.reminderDays;
  } else {
    const std::size_t n = f.moves.size();
    const Day since = n == 0 ? f.start : f.moves[n - 1].sent;
    const auto leave = effectiveLeave(playerWhite ? f.leaveBlack : f.leaveWhite, settings.leaveAllowance);
    a.opponentSilent = reflectionDays(since, today, leave) > settings.silentDays;
  }
  return a;
}

std::string clockHeaderValue(const ClockStatement& s) {
  return std::to_string(s.halfMoves) + "; white " + std::to_string(s.whiteUsed) + "/" + std::to_string(s.whiteLeft) +
         "; black " + std::to_string(s.blackUsed) + "/" + std::to_string(s.blackLeft);
}

namespace {

// A signed number of at most six digits.
std::optional<int> signedNumber(std::string_view s, std::size_t& i) {
  const bool minus = i < s.size() && s[i] == '-';
  if (minus) ++i;
  auto v = number(s, i);
  if (!v) return std::nullopt;
  return minus ? -*v : *v;
}

}  // namespace

std::optional<ClockStatement> readClockHeader(std::string_view v) {
  ClockStatement s;
  std::size_t i = 0;
  skipBlanks(v, i);
  const auto h = number(v, i);
  if (!h) return std::nullopt;
  s.halfMoves = *h;
  for (const char* side : {"white", "black"}) {
    skipBlanks(v, i);
    if (!word(v, i, ";")) return std::nullopt;
    skipBlanks(v, i);
    if (!word(v, i, side) || !word(v, i, " ")) return std::nullopt;
    skipBlanks(v, i);
    const auto used = number(v, i);
    if (!used || !word(v, i, "/")) return std::nullopt;
    const auto left = signedNumber(v, i);
    if (!left) return std::nullopt;
    (side[0] == 'w' ? s.whiteUsed : s.blackUsed) = *used;
    (side[0] == 'w' ? s.whiteLeft : s.blackLeft) = *left;
  }
  skipBlanks(v, i);
  if (i != v.size()) return std::nullopt;
  return s;
}

ClockStatement statementOf(const ClockState& s, int halfMoves) {
  return {halfMoves, s.white.used, s.white.left, s.black.used, s.black.left};
}

ClockComparison compareClocks(const ClockStatement& stated, const ClockStatement& own) {
  ClockComparison c;
  if (stated.halfMoves != own.halfMoves) {
    c.comparable = false;
    return c;
  }
  c.whiteUsedDiff = stated.whiteUsed - own.whiteUsed;
  c.blackUsedDiff = stated.blackUsed - own.blackUsed;
  c.whiteDiffers = c.whiteUsedDiff != 0 || stated.whiteLeft != own.whiteLeft;
  c.blackDiffers = c.blackUsedDiff != 0 || stated.blackLeft != own.blackLeft;
  return c;
}

std::string leaveHeaderValue(const std::vector<Leave>& leave) {
  std::string out;
  for (const Leave& l : leave) {
    if (!out.empty()) out += ", ";
    out += dayText(l.first) + ".." + dayText(l.last);
  }
  return out;
}

std::optional<std::vector<Leave>> readLeaveHeader(std::string_view v) {
  std::vector<Leave> out;
  std::size_t i = 0;
  skipBlanks(v, i);
  while (i < v.size()) {
    if (out.size() == kMaxLeaveRanges) return std::nullopt;
    const auto a = dayOfText(v.substr(i, 10));
    if (!a) return std::nullopt;
    i += 10;
    if (!word(v, i, "..")) return std::nullopt;
    const auto b = dayOfText(v.substr(i, 10));
    if (!b || *b < *a) return std::nullopt;
    i += 10;
    out.push_back({*a, *b});
    skipBlanks(v, i);
    if (i == v.size()) break;
    if (!word(v, i, ",")) return std::nullopt;
    skipBlanks(v, i);
    if (i == v.size()) return std::nullopt;
  }
  return out;
}

std::string controlHeaderValue(const TimeControl& c) {
  switch (c.kind) {
    case TimeControl::Kind::None: return "none";
    case TimeControl::Kind::DaysPerMove: return std::to_string(c.days) + "/move";
    case TimeControl::Kind::MovesInDays: return std::to_string(c.moves) + "/" + std::to_string(c.days);
  }
  return "none";
}

std::optional<TimeControl> readControlHeader(std::string_view value) {
  const std::string v = trimmed(value);
  if (v == "none") return TimeControl{};
  std::size_t i = 0;
  const auto a = number(v, i, 4);
  if (!a || !word(v, i, "/")) return std::nullopt;
  TimeControl c;
  if (v.substr(i) == "move") {
    if (*a < 1 || *a > kMaxControlDays) return std::nullopt;
    c.kind = TimeControl::Kind::DaysPerMove;
    c.days = *a;
    return c;
  }
  const auto b = number(v, i, 4);
  if (!b || i != v.size() || *a < 1 || *a > kMaxControlMoves || *b < 1 || *b > kMaxControlDays) return std::nullopt;
  c.kind = TimeControl::Kind::MovesInDays;
  c.moves = *a;
  c.days = *b;
  return c;
}

Day localDayOf(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return dayFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace pp::mailplay
