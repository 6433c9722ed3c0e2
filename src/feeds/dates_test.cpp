/*
 * Checks the date parsers and formatters against tables of texts and against each other. Four
 * tables pair an input with its expected UTC text: the input goes through one parser, utc_of
 * renders the result with format_utc, and a refusal becomes a fixed word, so accepted and refused
 * forms share one loop. Those cases therefore rely on format_utc too, which has its own table fed
 * with raw nanoseconds. Offsets vanish in UTC text and are checked apart, and a round trip over
 * 400 years compares plain seconds.
 */
#include "feeds/dates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel::feeds {
namespace {

// The expected text is in UTC, so a case proves the instant and its fraction, not the offset that
// was read.
struct DateCase {
  const char* text;
  const char* utc;  // nullptr: the text must be refused
};

std::string utc_of(const std::optional<DateTime>& date) {
  // No formatted date can equal this word, so a text accepted by mistake fails and shows the date
  // it was read as.
  return date ? format_utc(*date) : "(refused)";
}

// A zone's offset is subtracted to reach UTC: 10:00 at -0130 gives 11:30, and 23:30 PDT (-0700) on
// 31 Dec 23 gives 06:30 on 1 Jan 2024. Two-digit years fall on both sides of 2000: 49 is 2049, 99
// is 1999. A weekday must be a real name, so "Someday" is refused, but it need not match the date.
TEST(Rfc2822, ReadsTheFormsFeedsWrite) {
  const DateCase cases[] = {
      {"Tue, 10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00Z"},
      {"Mon, 01 Jan 2024 10:00:00 +0200", "2024-01-01T08:00:00Z"},
      {"Mon, 01 Jan 2024 10:00:00 -0130", "2024-01-01T11:30:00Z"},
      {"Mon, 01 Jan 2024 10:00:00 +05:30", "2024-01-01T04:30:00Z"},
      {"1 Jan 2024 10:00 EST", "2024-01-01T15:00:00Z"},  // no weekday, one-digit day, no seconds
      {"Wed, 02 Oct 2002 08:00:00 EDT", "2002-10-02T12:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 CST", "2002-10-02T14:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 CDT", "2002-10-02T13:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 MST", "2002-10-02T15:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 MDT", "2002-10-02T14:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 PST", "2002-10-02T16:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 PDT", "2002-10-02T15:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 UT", "2002-10-02T08:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 Z", "2002-10-02T08:00:00Z"},
      {"Wed, 02 Oct 2002 08:00:00 -0000", "2002-10-02T08:00:00Z"},
      {"Sun, 31 Dec 23 23:30:00 PDT", "2024-01-01T06:30:00Z"},  // two-digit year, across a year
      {"Fri, 01 Jan 99 00:00:00 GMT", "1999-01-01T00:00:00Z"},
      {"Sat, 01 Jan 49 00:00:00 GMT", "2049-01-01T00:00:00Z"},
      {"tue, 10 jun 2003 04:00:00 gmt", "2003-06-10T04:00:00Z"},
      {"Tuesday, 10 June 2003 04:00:00 GMT", "2003-06-10T04:00:00Z"},
      {"Mon, 10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00Z"},  // wrong weekday
      {"Tue 10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00Z"},   // no comma
      {"  Tue, 10 Jun 2003 04:00:00 +0000 (UTC)  ", "2003-06-10T04:00:00Z"},
      {"Tue, 10 Jun 2003 04:00:00", "2003-06-10T04:00:00Z"},       // no zone: read as UTC
      {"Tue, 10 Jun 2003 04:00:00 CEST", "2003-06-10T04:00:00Z"},  // unknown zone name: +0000
      {"Thu, 29 Feb 2024 12:00:00 GMT", "2024-02-29T12:00:00Z"},
      {"Tue, 10 Jun 2003 04:00:00.250 GMT", "2003-06-10T04:00:00.250Z"},
      {"", nullptr},
      {"yesterday", nullptr},
      {"2024-01-01T10:00:00+02:00", nullptr},
      {"Thu, 29 Feb 2023 12:00:00 GMT", nullptr},
      {"Tue, 31 Jun 2003 04:00:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 24:00:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 04:60:00 GMT", nullptr},
      {"Tue, 10 Foo 2003 04:00:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 +2500", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 GMT and more", nullptr},
      {"Tue, 10 Jun 20031 04:00:00 GMT", nullptr},
      {"Someday, 10 Jun 2003 04:00:00 GMT", nullptr},
  };
  for (const DateCase& c : cases) {
    // A null `utc` becomes the refusal word first, since a std::string cannot be compared with a
    // null pointer. The streamed text names the failing row, and the loop goes on to the others.
    EXPECT_EQ(utc_of(parse_rfc2822(c.text)), c.utc ? c.utc : "(refused)") << c.text;
  }
}

TEST(Rfc2822, KeepsTheOffsetOfTheText) {
  // Read from the field itself, because the UTC text of the table above would be the same for any
  // spelling of the instant.
  EXPECT_EQ(parse_rfc2822("Mon, 01 Jan 2024 10:00:00 +0200")->offset_seconds, 7200);
  EXPECT_EQ(parse_rfc2822("Mon, 01 Jan 2024 10:00:00 EST")->offset_seconds, -5 * 3600);
}

// Stricter than the W3C form below: seconds and a zone are required, and an offset hour needs two
// digits. Lower-case letters or a space for the "T" pass. Thirteen fraction digits come out as
// nine, the most `nanos` can hold, and instants before 1970 are negative seconds.
TEST(Rfc3339, ReadsFullDateTimes) {
  const DateCase cases[] = {
      {"2024-01-01T10:00:00+02:00", "2024-01-01T08:00:00Z"},
      {"2024-05-01T10:30:00Z", "2024-05-01T10:30:00Z"},
      {"2024-05-01t10:30:00z", "2024-05-01T10:30:00Z"},
      {"2024-05-01 10:30:00Z", "2024-05-01T10:30:00Z"},
      {"2024-01-31T23:00:00-05:00", "2024-02-01T04:00:00Z"},
      {"2024-05-01T12:30:00.5+02:00", "2024-05-01T10:30:00.500Z"},
      {"2024-05-01T10:30:00.123456Z", "2024-05-01T10:30:00.123456Z"},
      {"2024-05-01T10:30:00.1234567891234Z", "2024-05-01T10:30:00.123456789Z"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-13-01T00:00:00Z", nullptr},
      {"2024-01-01", nullptr},
      {"2024-01-01T10:00:00", nullptr},
      {"2024-01-01T10:00Z", nullptr},
      {"2024-01-01T10:00:00.Z", nullptr},
      {"2024-01-01T10:00:00+2:00", nullptr},
      {"2024-01-01T10:00:00Z junk", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 GMT", nullptr},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(utc_of(parse_rfc3339(c.text)), c.utc ? c.utc : "(refused)") << c.text;
  }
}

// Parts may be left out only from the end, and a time brings the need for a zone: 2009-12-15 is
// midnight UTC, while 2009-12-15T10:20 is refused. With +01:00 the same time is 09:20 UTC.
TEST(W3cDates, ReadTheDublinCoreFormsFromAYearToAFraction) {
  const DateCase cases[] = {
      {"2009", "2009-01-01T00:00:00Z"},
      {"2009-12", "2009-12-01T00:00:00Z"},
      {"2009-12-15", "2009-12-15T00:00:00Z"},
      {"2009-12-15T10:20+01:00", "2009-12-15T09:20:00Z"},
      {"2009-12-15T10:20:30Z", "2009-12-15T10:20:30Z"},
      {"2009-12-15T10:20:30.45-05:00", "2009-12-15T15:20:30.450Z"},
      {"2009-12-15T10:20", nullptr},  // a time needs its zone
      {"2009-13", nullptr},
      {"2009-02-30", nullptr},
      {"09-12-15", nullptr},
      {"2009-12-15T", nullptr},
      {"2009-12-15 junk", nullptr},
      {"", nullptr},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(utc_of(parse_w3c_date(c.text)), c.utc ? c.utc : "(refused)") << c.text;
  }
}

TEST(FeedDates, ReadEveryFormFeedsWriteWhateverTheElement) {
  // One form per parser: the bare day is refused by parse_rfc2822 and parse_rfc3339 and so must
  // reach the W3C reading. A text of white space alone is refused like an empty one.
  const DateCase cases[] = {
      {"Tue, 10 Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00Z"},
      {"  2024-01-01T10:00:00+02:00\n", "2024-01-01T08:00:00Z"},
      {"2009-12-15", "2009-12-15T00:00:00Z"},
      {"2009-12-15T10:20+01:00", "2009-12-15T09:20:00Z"},
      {"yesterday", nullptr},
      {" \t ", nullptr},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(utc_of(parse_feed_date(c.text)), c.utc ? c.utc : "(refused)") << c.text;
  }
}

// Digits come in groups of three, and zeros inside the last group stay: 1'000 ns needs six digits
// (.000001), 100 ns needs nine (.000000100).
TEST(DateFormatting, WritesTheFractionWithAsManyDigitsAsItNeeds) {
  const struct {
    std::uint32_t nanos;
    const char* utc;
  } cases[] = {
      {0, "2003-06-10T04:00:00Z"},
      {500'000'000, "2003-06-10T04:00:00.500Z"},
      {1'000'000, "2003-06-10T04:00:00.001Z"},
      {123'456'000, "2003-06-10T04:00:00.123456Z"},
      {1'000, "2003-06-10T04:00:00.000001Z"},
      {123'456'789, "2003-06-10T04:00:00.123456789Z"},
      {100, "2003-06-10T04:00:00.000000100Z"},
  };
  const DateTime base = *parse_rfc3339("2003-06-10T04:00:00Z");
  for (const auto& c : cases) {
    EXPECT_EQ(format_utc(DateTime{base.unix_seconds, c.nanos, 0}), c.utc) << c.nanos;
  }
}

// The offset is a plain integer with no negative zero, so "-00:00" is read as 0 and comes back as
// "+00:00".
TEST(DateFormatting, WritesTheOwnOffsetWithPlusForZero) {
  const struct {
    const char* text;
    const char* with_offset;
  } cases[] = {
      {"2024-05-01T12:30:00+02:00", "2024-05-01T12:30:00+02:00"},
      {"2024-05-01T10:30:00Z", "2024-05-01T10:30:00+00:00"},
      {"2024-05-01T10:30:00-00:00", "2024-05-01T10:30:00+00:00"},
      {"2024-01-31T23:00:00-05:00", "2024-01-31T23:00:00-05:00"},
      {"2024-01-31T23:00:00.5+05:45", "2024-01-31T23:00:00.500+05:45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_with_offset(*parse_rfc3339(c.text)), c.with_offset) << c.text;
  }
  // Offsets are written to the nearest minute.
  EXPECT_EQ(format_with_offset(DateTime{0, 0, -20}), "1969-12-31T23:59:40+00:00");
  // Only the printed offset is rounded; the clock time moves by the exact one. 3630 seconds shows
  // 01:00:30 with +01:01.
  EXPECT_EQ(format_with_offset(DateTime{0, 0, 3630}), "1970-01-01T01:00:30+01:01");
}

TEST(DateFormatting, RoundTripsEveryKindOfDayAcrossFourHundredYears) {
  // Every 13th day from 1800 to 2200 covers leap and century years.
  const std::int64_t first = -62'135'596'800 / 86'400 + 657'438;  // about 1800
  // 146'097 days are one full Gregorian cycle of 400 years. Days before 1970 are negative here,
  // which also tests dates below zero.
  for (std::int64_t day = first; day < first + 146'097; day += 13) {
    // 45'296 seconds is 12:34:56, so hour, minute and second all differ and a swap of two would
    // show.
    const DateTime date{day * 86'400 + 45'296, 0, 0};
    const std::string text = format_utc(date);
    const auto parsed = parse_rfc3339(text);
    // ASSERT ends the test here, as the next line dereferences `parsed`.
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->unix_seconds, date.unix_seconds) << text;
  }
}

TEST(DateFormatting, NowIsTheCurrentTimeInUtc) {
  const auto before = std::chrono::system_clock::now();
  const DateTime now = now_utc();
  const auto after = std::chrono::system_clock::now();
  const auto to_seconds = [](auto t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  // Both bounds are inclusive because the three readings usually fall within the same whole
  // second.
  EXPECT_GE(now.unix_seconds, to_seconds(before));
  EXPECT_LE(now.unix_seconds, to_seconds(after));
  EXPECT_EQ(now.offset_seconds, 0);
  EXPECT_EQ(format_utc(now).back(), 'Z');
}

}  // namespace
}  // namespace quorvel::feeds
