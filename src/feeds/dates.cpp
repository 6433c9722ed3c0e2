/*
 * Reads the date texts found in feeds and writes dates back as ISO 8601 text. Each parser moves a
 * Scanner over the text, fills a LocalTime with the fields as written and hands it to to_instant,
 * which checks the ranges and gives seconds since 1970 in UTC along with the written offset.
 * parse_feed_date tries the three parsers in turn. Formatting goes the other way: put_local splits
 * the seconds into a calendar date and a time of day, and the public functions add the zone.
 */
#include "feeds/dates.hpp"

#include <array>
#include <chrono>

#include "common/ascii.hpp"

namespace quorvel::feeds {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

bool is_leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, as it indexes the table; to_instant tests that before it calls this.
int days_in_month(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the counted year.
  year -= month <= 2;
  // An era is 400 years. The division is made to round down for negative years too, so year -1 is
  // year 399 of era -1.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<std::int64_t>(year - era * 400);
  // Counts days from 1 March with integer arithmetic: April is month 1 and (153 * 1 + 2) / 5 gives
  // the 31 days of March.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself the sum is 4 * 146,097 + 135,080 - 719,468 = 0.
  return era * 146'097 + day_of_era - 719'468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of days_from_civil, again with years that start in March. Day 0 becomes day 135,080
// of era 4, then day 306 of year 369, which is shifted month 10, day 1: 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  // The leap days are taken out before dividing by 365. The last term keeps the final day of an
  // era, 146,096, in year 399; without it the result would be 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

// The fields as written in the text, not yet checked for range. The offset is in seconds east of
// UTC.
struct LocalTime {
  std::int64_t year;
  int month, day, hour, minute, second;
  std::uint32_t nanos;
  std::int32_t offset_seconds;
};

std::optional<DateTime> to_instant(const LocalTime& t) {
  // The month test has to come before days_in_month, which relies on it. Hour, minute and second
  // need no lower bound, since Scanner::number never gives a negative value.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 60) {
    return std::nullopt;
  }
  // A leap second (:60) counts as the first second of the next minute.
  const std::int64_t local = days_from_civil(t.year, t.month, t.day) * kSecondsPerDay +
                             t.hour * 3600 + t.minute * 60 + t.second;
  // 10:00 at +02:00 is 08:00 UTC, so the offset is subtracted. It is also kept in the result, for
  // format_with_offset to show the time as the source wrote it.
  return DateTime{local - t.offset_seconds, t.nanos, t.offset_seconds};
}

// A cursor over a date text.
class Scanner {
 public:
  // Only a view is held, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  // The end of the text reads as '\0', which is neither digit nor letter, so the scanning loops
  // stop there without a bounds test of their own.
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Folding white space and (nested) comments, as RFC 2822 allows between tokens.
  bool skip_blanks() {
    const std::size_t start = pos_;
    while (!done()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '(') {
        // The opening parenthesis is not consumed yet, so the loop below reads it and raises the
        // depth to 1. A comment that is never closed runs to the end of the text.
        int depth = 0;
        while (!done()) {
          const char d = text_[pos_++];
          // A backslash quotes the next character, so an escaped parenthesis does not change the
          // depth.
          if (d == '\\' && !done()) {
            ++pos_;
          } else if (d == '(') {
            ++depth;
          } else if (d == ')' && --depth == 0) {
            break;
          }
        }
      } else {
        break;
      }
    }
    // Tells whether anything was skipped, which lets a caller insist on a gap.
    return pos_ != start;
  }
  // Between `min` and `max` decimal digits.
  std::optional<int> number(int min, int max, int* count = nullptr) {
    int value = 0;
    int digits = 0;
    while (digits < max && is_ascii_digit(peek())) {
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    // Set on failure as well. Callers need it where the same value means different things by its
    // length, as with years and offsets.
    if (count) *count = digits;
    // A digit left over after `max` is a failure, not the start of the next token: "123" is no day
    // of 1 to 2 digits.
    if (digits < min || is_ascii_digit(peek())) return std::nullopt;
    return value;
  }
  std::string_view word() {
    const std::size_t start = pos_;
    while (is_ascii_alpha(peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // Digits after a decimal point, as nanoseconds (digits past the ninth are dropped).
  std::optional<std::uint32_t> fraction() {
    std::uint32_t nanos = 0;
    int digits = 0;
    while (is_ascii_digit(peek())) {
      if (digits < 9) {
        nanos = nanos * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
        ++digits;
      }
      ++pos_;
    }
    if (digits == 0) return std::nullopt;
    // Scales up to nine digits: ".5" is read as 5 and becomes 500,000,000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// `word` names `full` when it is at least three letters of it ("Jun", "June", "Sept").
bool names(std::string_view word, std::string_view full) {
  // The three-letter minimum also turns away the empty word that word() gives when no letter is
  // there. `full` must be in lower case, as only `word` is lowered.
  if (word.size() < 3 || word.size() > full.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(word[i]) != full[i]) return false;
  }
  return true;
}

std::optional<int> month_named(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  // The first three letters of the months all differ, so at most one can match and their order
  // decides nothing but the number.
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (names(word, kMonths[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

bool is_weekday(std::string_view word) {
  for (std::string_view day :
       {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"}) {
    if (names(word, day)) return true;
  }
  return false;
}

// The offset of a zone name in seconds east of UTC.
std::optional<std::int32_t> zone_offset(std::string_view name) {
  std::string lowered;
  for (char c : name) lowered += ascii_lower(c);
  struct Zone {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Zone, 12> kZones = {{{"ut", 0},
                                                   {"utc", 0},
                                                   {"gmt", 0},
                                                   {"z", 0},
                                                   {"est", -5},
                                                   {"edt", -4},
                                                   {"cst", -6},
                                                   {"cdt", -5},
                                                   {"mst", -7},
                                                   {"mdt", -6},
                                                   {"pst", -8},
                                                   {"pdt", -7}}};
  for (const Zone& zone : kZones) {
    if (lowered == zone.name) return zone.hours * 3600;
  }
  // Other names, military letters included, carry no reliable meaning:
  // RFC 2822 reads them as an unknown offset, which is +0000.
  if (name.size() <= 5) return 0;
  // A longer word is not taken for a zone, and the whole date is refused.
  return std::nullopt;
}

// "+0200", "-05:00": the sign is already taken.
std::optional<std::int32_t> numeric_offset(Scanner& in, int sign) {
  // The digit count tells the forms apart: "0530" is split into 5 and 30, "05" may be followed by
  // ":30", and both give 19,800 seconds. Three digits are refused.
  int digits = 0;
  const auto first = in.number(2, 4, &digits);
  if (!first) return std::nullopt;
  int hours = 0;
  int minutes = 0;
  if (digits == 4) {
    hours = *first / 100;
    minutes = *first % 100;
  } else if (digits == 2) {
    hours = *first;
    if (in.take(':')) {
      const auto m = in.number(2, 2);
      if (!m) return std::nullopt;
      minutes = *m;
    }
  } else {
    return std::nullopt;
  }
  if (hours > 23 || minutes > 59) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}

}  // namespace

// Blanks and comments may stand between most tokens, and weekday, seconds and zone may be absent.
// A token that is required and does not fit ends the attempt.
std::optional<DateTime> parse_rfc2822(std::string_view text) {
  Scanner in(text);
  in.skip_blanks();
  LocalTime t{};
  if (is_ascii_alpha(in.peek())) {
    if (!is_weekday(in.word())) return std::nullopt;
    in.skip_blanks();
    in.take(',');
    in.skip_blanks();
  }
  // The weekday is not checked against the date: feeds often get it wrong.
  const auto day = in.number(1, 2);
  if (!day) return std::nullopt;
  t.day = *day;
  in.skip_blanks();
  in.take('-');  // "10-Jun-2003" turns up too
  in.skip_blanks();
  const auto month = month_named(in.word());
  if (!month) return std::nullopt;
  t.month = *month;
  in.take('.');
  in.skip_blanks();
  in.take('-');
  in.skip_blanks();
  // The length decides the century: "03" is 2003 and "103" is 2003 too, but "0103" is the year
  // 103.
  int year_digits = 0;
  const auto year = in.number(2, 4, &year_digits);
  if (!year) return std::nullopt;
  // Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999; three digits add 1900.
  t.year = year_digits == 2 ? (*year < 50 ? 2000 + *year : 1900 + *year)
                            : (year_digits == 3 ? 1900 + *year : *year);
  if (!in.skip_blanks()) return std::nullopt;
  const auto hour = in.number(1, 2);
  if (!hour || !in.take(':')) return std::nullopt;
  const auto minute = in.number(2, 2);
  if (!minute) return std::nullopt;
  t.hour = *hour;
  t.minute = *minute;
  if (in.take(':')) {
    const auto second = in.number(2, 2);
    if (!second) return std::nullopt;
    t.second = *second;
    if (in.take('.') || in.take(',')) {
      const auto nanos = in.fraction();
      if (!nanos) return std::nullopt;
      t.nanos = *nanos;
    }
  }
  in.skip_blanks();
  // A missing zone is read as UTC rather than losing the whole date.
  if (in.peek() == '+' || in.peek() == '-') {
    const int sign = in.peek() == '-' ? -1 : 1;
    in.take(in.peek());
    const auto offset = numeric_offset(in, sign);
    if (!offset) return std::nullopt;
    t.offset_seconds = *offset;
  } else if (is_ascii_alpha(in.peek())) {
    const auto offset = zone_offset(in.word());
    if (!offset) return std::nullopt;
    t.offset_seconds = *offset;
  }
  in.skip_blanks();
  // Text left after the zone refuses the date. A trailing comment, as in "+0200 (CEST)", has been
  // skipped by now.
  if (!in.done()) return std::nullopt;
  return to_instant(t);
}

// Stricter than parse_rfc2822: fixed digit counts, no blanks around tokens, and seconds and zone
// required. A single space may replace the "T".
std::optional<DateTime> parse_rfc3339(std::string_view text) {
  Scanner in(text);
  LocalTime t{};
  const auto year = in.number(4, 4);
  if (!year || !in.take('-')) return std::nullopt;
  const auto month = in.number(2, 2);
  if (!month || !in.take('-')) return std::nullopt;
  const auto day = in.number(2, 2);
  if (!day) return std::nullopt;
  if (!in.take('T') && !in.take('t') && !in.take(' ')) return std::nullopt;
  const auto hour = in.number(2, 2);
  if (!hour || !in.take(':')) return std::nullopt;
  const auto minute = in.number(2, 2);
  if (!minute || !in.take(':')) return std::nullopt;
  const auto second = in.number(2, 2);
  if (!second) return std::nullopt;
  t = LocalTime{*year, *month, *day, *hour, *minute, *second, 0, 0};
  if (in.take('.')) {
    const auto nanos = in.fraction();
    if (!nanos) return std::nullopt;
    t.nanos = *nanos;
  }
  if (in.take('Z') || in.take('z')) {
    t.offset_seconds = 0;
  } else if (in.peek() == '+' || in.peek() == '-') {
    const int sign = in.peek() == '-' ? -1 : 1;
    in.take(in.peek());
    const auto offset = numeric_offset(in, sign);
    if (!offset) return std::nullopt;
    t.offset_seconds = *offset;
  } else {
    return std::nullopt;
  }
  if (!in.done()) return std::nullopt;
  return to_instant(t);
}

// Accepts a date that stops after the year, the month or the day, or one with a time of day.
std::optional<DateTime> parse_w3c_date(std::string_view text) {
  Scanner in(text);
  const auto year = in.number(4, 4);
  if (!year) return std::nullopt;
  // Parts that are absent keep these values, so "2003-06" is midnight UTC on 1 June 2003.
  LocalTime t{*year, 1, 1, 0, 0, 0, 0, 0};
  if (in.done()) return to_instant(t);
  const auto month = in.take('-') ? in.number(2, 2) : std::nullopt;
  if (!month) return std::nullopt;
  t.month = *month;
  if (in.done()) return to_instant(t);
  const auto day = in.take('-') ? in.number(2, 2) : std::nullopt;
  if (!day) return std::nullopt;
  t.day = *day;
  if (in.done()) return to_instant(t);
  if (!in.take('T') && !in.take('t')) return std::nullopt;
  const auto hour = in.number(2, 2);
  // A missing hour leaves the minute empty too, so the one test below covers both before they are
  // dereferenced.
  const auto minute = hour && in.take(':') ? in.number(2, 2) : std::nullopt;
  if (!minute) return std::nullopt;
  t.hour = *hour;
  t.minute = *minute;
  if (in.take(':')) {
    const auto second = in.number(2, 2);
    if (!second) return std::nullopt;
    t.second = *second;
    if (in.take('.')) {
      const auto nanos = in.fraction();
      if (!nanos) return std::nullopt;
      t.nanos = *nanos;
    }
  }
  // The zone is required with a time.
  if (in.take('Z') || in.take('z')) {
    t.offset_seconds = 0;
  } else if (in.peek() == '+' || in.peek() == '-') {
    const int sign = in.peek() == '-' ? -1 : 1;
    in.take(in.peek());
    const auto offset = numeric_offset(in, sign);
    if (!offset) return std::nullopt;
    t.offset_seconds = *offset;
  } else {
    return std::nullopt;
  }
  if (!in.done()) return std::nullopt;
  return to_instant(t);
}

std::optional<DateTime> parse_feed_date(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // The order does not let one format hide another: an RFC 2822 date starts with a weekday or a
  // day of one or two digits, the other two with a four-digit year.
  if (auto date = parse_rfc2822(text)) return date;
  if (auto date = parse_rfc3339(text)) return date;
  return parse_w3c_date(text);
}

DateTime now_utc() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  std::int64_t seconds = nanos / 1'000'000'000;
  std::int64_t rest = nanos % 1'000'000'000;
  // Before 1970 the remainder is negative, but the fraction must count forward: -1 ns becomes
  // second -1 and 999,999,999 ns.
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  return DateTime{seconds, static_cast<std::uint32_t>(rest), 0};
}

namespace {

// Fills from the right and pads with zeros. The value must not be negative, and digits beyond
// `width` are dropped. Gives the position after the last digit and writes no terminator.
char* put_digits(char* out, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

char* put_year(char* out, std::int64_t year) {
  if (year >= 0 && year <= 9999) return put_digits(out, year, 4);
  // Outside four digits the year carries its sign, as ISO 8601 extends it.
  *out++ = year < 0 ? '-' : '+';
  const std::int64_t magnitude = year < 0 ? -year : year;
  int width = 4;
  // Adds one place for each digit past the fourth, so 12,345 gets a width of 5.
  for (std::int64_t rest = magnitude / 10'000; rest > 0; rest /= 10) ++width;
  return put_digits(out, magnitude, width);
}

// "YYYY-MM-DDTHH:MM:SS" and the fraction, for local seconds since 1970.
char* put_local(char* out, std::int64_t local_seconds, std::uint32_t nanos) {
  std::int64_t days = local_seconds / kSecondsPerDay;
  std::int64_t second_of_day = local_seconds % kSecondsPerDay;
  // Division rounds towards zero, so times before 1970 are moved to the day before: -1 becomes day
  // -1 and second 86,399, which is 1969-12-31T23:59:59.
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  out = put_year(out, date.year);
  *out++ = '-';
  out = put_digits(out, date.month, 2);
  *out++ = '-';
  out = put_digits(out, date.day, 2);
  *out++ = 'T';
  out = put_digits(out, second_of_day / 3600, 2);
  *out++ = ':';
  out = put_digits(out, second_of_day / 60 % 60, 2);
  *out++ = ':';
  out = put_digits(out, second_of_day % 60, 2);
  if (nanos != 0) {
    *out++ = '.';
    // The shortest of 3, 6 or 9 digits that loses nothing: 500,000,000 ns is written ".500". A
    // zero fraction is left out altogether.
    if (nanos % 1'000'000 == 0) {
      out = put_digits(out, nanos / 1'000'000, 3);
    } else if (nanos % 1000 == 0) {
      out = put_digits(out, nanos / 1000, 6);
    } else {
      out = put_digits(out, nanos, 9);
    }
  }
  return out;
}

}  // namespace

// Writes to the caller's buffer without a terminator and returns the length; the string overload
// below provides kMaxDateTextSize characters. The date's own offset plays no part here.
std::size_t format_utc(const DateTime& date, char* out) {
  char* end = put_local(out, date.unix_seconds, date.nanos);
  *end++ = 'Z';
  return static_cast<std::size_t>(end - out);
}

std::string format_utc(const DateTime& date) {
  char buffer[kMaxDateTextSize];
  return std::string(buffer, format_utc(date, buffer));
}

std::size_t format_with_offset(const DateTime& date, char* out) {
  // The offset is written to the nearest minute.
  const std::int32_t offset = date.offset_seconds;
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  // Rounds half a minute up: 19,830 seconds give 331 minutes, written "05:31".
  const std::int32_t minutes = (magnitude + 30) / 60;
  // The clock time uses the offset to the second, not the rounded one. An offset that rounds to
  // zero gets a plus sign below, so "-00:00" is never written.
  char* end = put_local(out, date.unix_seconds + offset, date.nanos);
  *end++ = offset < 0 && minutes != 0 ? '-' : '+';
  end = put_digits(end, minutes / 60, 2);
  *end++ = ':';
  end = put_digits(end, minutes % 60, 2);
  return static_cast<std::size_t>(end - out);
}

std::string format_with_offset(const DateTime& date) {
  char buffer[kMaxDateTextSize];
  return std::string(buffer, format_with_offset(date, buffer));
}

}  // namespace quorvel::feeds
