/*
 * Turns header texts and addresses into plain values, keeping no state. Both header readers share
 * one digit reader that ignores whatever follows the digits, so each caller decides how strict to
 * be about the rest.
 */
#include "feeds/http_meaning.hpp"

#include <algorithm>

#include "common/ascii.hpp"
#include "feeds/dates.hpp"

namespace quorvel::feeds {

namespace {

// Twelve digits at most: no overflow when turned into milliseconds.
std::optional<std::int64_t> leading_number(std::string_view text) {
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && digits < 12 && is_ascii_digit(text[digits]); ++digits) {
    value = value * 10 + (text[digits] - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> max_age(std::string_view cache_control) {
  for (std::size_t at = 0; at < cache_control.size();) {
    std::size_t end = cache_control.find(',', at);
    if (end == std::string_view::npos) end = cache_control.size();
    const std::string_view directive = trim_ascii_space(cache_control.substr(at, end - at));
    constexpr std::string_view kMaxAge = "max-age=";
    if (starts_with_ignoring_ascii_case(directive, kMaxAge)) {
      // The first match decides: "max-age=60x" gives 60, and a bare "max-age=" gives nothing
      // without trying later directives.
      return leading_number(directive.substr(kMaxAge.size()));
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<UnixMillis> retry_after(std::string_view value, UnixMillis now) {
  if (value.empty()) return std::nullopt;
  UnixMillis until;
  // The whole value must be digits, so "12abc" goes on to the date reader instead of counting as
  // 12 seconds.
  if (const auto seconds = leading_number(value);
      seconds && value.find_first_not_of("0123456789") == std::string_view::npos) {
    until = now + *seconds * 1000;
  } else if (const auto date = parse_rfc2822(value)) {
    until = date->unix_seconds * 1000;
  } else {
    return std::nullopt;
  }
  return std::clamp(until, now, now + kLongestWaitMillis);
}

std::string host_of(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(start + 3);
  // Cutting here first keeps an '@' in the path or query from being taken for the end of the
  // credentials.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' counts, since a password may hold one too.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  std::string host(rest);
  for (char& c : host) c = ascii_lower(c);
  return host;
}

}  // namespace quorvel::feeds
