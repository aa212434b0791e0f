// SPDX-License-Identifier: MIT
#include "platform/components/DateUtils.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/components/Exceptions.h"

namespace cmp {

namespace {
// Converts between calendar fields, ISO text and a day count held as a double. Encoding turns the
// date into whole days and the time into a fraction of kMsPerDay. Decoding goes through Split,
// which rounds to whole milliseconds once, so the date and time taken from one value agree even
// when rounding carries into the next day. The encoders raise on invalid fields, while the ISO
// parser checks them first and returns nullopt.
constexpr double kMsPerDay = 86400000.0;

// Days from 1899-12-30 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, which keeps yoe within 0 to
  // 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0: 1 March gives 0 and 1 January gives 1532 / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4 and doe is 135080, so 584388 + 135080 - 719468 leaves 0 and the
  // result is 25569.
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 25569: 1970-01-01
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z -= 25569;
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365, so the last day of a leap year doesn't
  // spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February, and the next line
  // moves those to the following calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Milliseconds since midnight and whole days, rounding to the nearest millisecond.
void Split(TDateTime dt, int64_t& days, int64_t& ms) {
  int64_t total = static_cast<int64_t>(std::llround(dt * kMsPerDay));
  // Rounds down for negative values too, so ms stays within 0 to 86399999: -0.25 gives day -1 and
  // 64800000 ms, which is 18:00.
  days = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
  ms = total - days * 86400000;
}
}  // namespace

TDateTime Now() {
  using namespace std::chrono;
  // One clock reading supplies both the calendar fields and the milliseconds.
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

TDateTime EncodeDate(int year, int month, int day) {
  // The month is tested before DaysInMonth, which uses it as an array index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(year, month, day));
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999)
    throw EConvertError("Invalid argument to time encode");
  return (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / kMsPerDay;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t days, ms;
  Split(dt, days, ms);
  CivilFromDays(days, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t days, ms;
  Split(dt, days, ms);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime DateOf(TDateTime dt) {
  int64_t days, ms;
  Split(dt, days, ms);
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime dt) {
  int64_t days, ms;
  Split(dt, days, ms);
  return static_cast<double>(ms) / kMsPerDay;
}

std::string DateToIso(TDateTime dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeToIso(TDateTime dt) {
  int h, mi, s, ms;
  DecodeTime(dt, h, mi, s, ms);
  char buf[16];
  if (ms)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, mi, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return buf;
}

// Both halves round alike, so a value within half a millisecond of midnight prints as the next day
// at 00:00:00.
std::string DateTimeToIso(TDateTime dt) { return DateToIso(dt) + "T" + TimeToIso(dt); }

std::optional<TDateTime> IsoToDateTime(std::string_view s) {
  auto num = [&](size_t pos, size_t len, int& out) {
    // Fields have a fixed width and hold digits only; text that ends early fails here before any
    // character is read.
    if (pos + len > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  auto parseTime = [&](size_t pos) -> std::optional<TDateTime> {
    int h, mi, sec = 0, ms = 0;
    if (!num(pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !num(pos + 3, 2, mi))
      return std::nullopt;
    size_t p = pos + 5;
    if (p < s.size()) {
      if (s[p] != ':' || !num(p + 1, 2, sec)) return std::nullopt;
      p += 3;
      if (p < s.size()) {
        if (s[p] != '.') return std::nullopt;
        size_t q = p + 1;
        int digits = 0;
        ms = 0;
        while (q < s.size() && s[q] >= '0' && s[q] <= '9') {
          // Digits past the third are checked but dropped, so .1239 gives 123 ms.
          if (digits < 3) ms = ms * 10 + (s[q] - '0');
          ++digits;
          ++q;
        }
        if (digits == 0 || q != s.size()) return std::nullopt;
        // Pads a short fraction to milliseconds: .5 becomes 500.
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
    // Tested here so that EncodeTime doesn't raise for input such as 24:00.
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    return EncodeTime(h, mi, sec, ms);
  };
  // A colon in third place marks a time without a date, returned as the fraction alone.
  if (s.size() >= 3 && s[2] == ':') return parseTime(0);
  int y, m, d;
  // The length test precedes the reads of s[4] and s[7], so short text is rejected without
  // indexing past its end.
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, m) || s[7] != '-' ||
      !num(8, 2, d))
    return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || y < 1 || d > DaysInMonth(y, m)) return std::nullopt;
  TDateTime date = EncodeDate(y, m, d);
  if (s.size() == 10) return date;
  if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
  auto t = parseTime(11);
  if (!t) return std::nullopt;
  return date + *t;
}

}  // namespace cmp
