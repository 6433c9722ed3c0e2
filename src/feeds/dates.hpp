#pragma once
// Dates of feed entries: RFC 2822 dates of RSS, RFC 3339 dates of Atom, the
// current time, and the RFC 3339 texts the front end receives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::feeds {

// An instant with the offset it was written in.
struct DateTime {
  std::int64_t unix_seconds = 0;  // seconds since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;        // 0 to 999'999'999
  std::int32_t offset_seconds = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// RFC 2822 as feeds write it: optional weekday, one- or two-digit day, month
// name, two- to four-digit year, optional seconds, a numeric offset or a
// zone name (UT, GMT, Z, the North American zones; other names count as +0000).
std::optional<DateTime> parse_rfc2822(std::string_view text);

// RFC 3339: 2024-01-01T10:00:00.5+02:00, with "Z" for UTC.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// W3C-DTF, the profile of ISO 8601 that Dublin Core dates use: a year
// (2009), a month (2009-12), a day (2009-12-15), or a day with hours and
// minutes (seconds and their fraction optional) and a zone
// (2009-12-15T10:00+01:00). What the text leaves out counts from its start,
// in UTC: 2009-12 is 2009-12-01T00:00:00Z.
std::optional<DateTime> parse_w3c_date(std::string_view text);

// A date as feeds write it, whatever the element: RFC 2822, RFC 3339 or
// W3C-DTF, tried in that order; surrounding white space is ignored.
std::optional<DateTime> parse_feed_date(std::string_view text);

// The current time in UTC, to the clock's resolution.
DateTime now_utc();

// Longest text the formatters write ("+10000-01-01T00:00:00.123456789+23:59").
inline constexpr std::size_t kMaxDateTextSize = 40;

// The instant in UTC: 2003-06-10T04:00:00Z, with 3, 6 or 9 fraction digits
// when the nanoseconds need them. Writes into `out` and returns the length.
std::size_t format_utc(const DateTime& date, char* out);
std::string format_utc(const DateTime& date);

// The instant in its own offset: 2024-05-01T12:30:00+02:00 ("+00:00" for UTC).
std::size_t format_with_offset(const DateTime& date, char* out);
std::string format_with_offset(const DateTime& date);

}  // namespace quorvel::feeds
