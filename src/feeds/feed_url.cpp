#include "feeds/feed_url.hpp"

#include <vector>

#include "common/ascii.hpp"

namespace quorvel::feeds {

namespace {

bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) { return is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10; }

// What the WHATWG URL parser does to any input first: C0 controls and
// spaces at either end go, then every tab and newline.
std::string clean(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The scheme of a cleaned address, in lower case; empty when there is none.
std::string scheme_of_clean(std::string_view url) {
  if (url.empty() || !is_ascii_alpha(url[0])) return {};
  std::string scheme;
  for (char c : url) {
    if (c == ':') return scheme;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += ascii_lower(c);
  }
  return {};
}

// The percent-encode sets of the WHATWG URL Standard, each the one before
// and some more: every byte outside printable ASCII, then these.
enum class EncodeSet { special_query, path, userinfo };

bool must_encode(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '\'':
      // The apostrophe belongs to the query set of http and https only,
      // which are the only schemes here.
      return true;
    case '?':
    case '^':
    case '`':
    case '{':
    case '}':
      return set != EncodeSet::special_query;
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '|':
      return set == EncodeSet::userinfo;
    default:
      return false;
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (must_encode(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

// "." or "%2e", any case.
bool is_single_dot(std::string_view segment) {
  return segment == "." || (segment.size() == 3 && segment[0] == '%' && segment[1] == '2' &&
                            ascii_lower(segment[2]) == 'e');
}

// "..", ".%2e", "%2e." or "%2e%2e", any case.
bool is_double_dot(std::string_view segment) {
  if (segment == "..") return true;
  if (segment.size() == 4) {
    return (segment[0] == '.' && is_single_dot(segment.substr(1))) ||
           (segment[3] == '.' && is_single_dot(segment.substr(0, 3)));
  }
  return segment.size() == 6 && is_single_dot(segment.substr(0, 3)) &&
         is_single_dot(segment.substr(3));
}

// Host names are percent-decoded and, where ASCII, lower case; the name
// lookup (international names included) stays with the HTTP client.
std::string normalize_host(std::string_view host) {
  if (host.starts_with('[')) {
    std::string out(host);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%' && i + 2 < host.size() && is_hex_digit(host[i + 1]) &&
        is_hex_digit(host[i + 2])) {
      out += ascii_lower(static_cast<char>(hex_value(host[i + 1]) * 16 + hex_value(host[i + 2])));
      i += 2;
    } else {
      out += ascii_lower(host[i]);
    }
  }
  return out;
}

// The port as the standard writes it: none when empty or the scheme's
// default, else without leading zeros. Anything but digits is left for the
// HTTP client to refuse.
std::string normalize_port(std::string_view port, std::string_view scheme) {
  if (port.empty()) return {};
  for (char c : port) {
    if (!is_ascii_digit(c)) return ":" + std::string(port);
  }
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) return {};
  return ":" + std::string(port);
}

}  // namespace

std::string scheme_of(std::string_view url) { return scheme_of_clean(clean(url)); }

std::string normalize_http_url(std::string_view url_text) {
  const std::string url = clean(url_text);
  const std::string scheme = scheme_of_clean(url);
  if (scheme != "http" && scheme != "https") return url;
  std::string_view rest = std::string_view(url).substr(scheme.size() + 1);

  // Whatever run of slashes and backslashes follows the scheme, the
  // authority comes next.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  std::string out = scheme + "://";
  // The last "@" ends the user information; a ":" in it, the user name.
  std::string_view host_port = authority;
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    const std::size_t colon = userinfo.find(':');
    const std::string_view user = userinfo.substr(0, colon);
    const std::string_view password =
        colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1);
    append_encoded(out, user, EncodeSet::userinfo);
    if (!password.empty()) {
      out += ':';
      append_encoded(out, password, EncodeSet::userinfo);
    }
    if (!user.empty() || !password.empty()) out += '@';
  }
  // A ":" outside the brackets of an IPv6 address starts the port.
  std::size_t port_colon = host_port.rfind(':');
  if (port_colon != std::string_view::npos &&
      host_port.find(']', port_colon) != std::string_view::npos) {
    port_colon = std::string_view::npos;
  }
  out += normalize_host(host_port.substr(0, port_colon));
  if (port_colon != std::string_view::npos) {
    out += normalize_port(host_port.substr(port_colon + 1), scheme);
  }

  const std::size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const std::size_t query = rest.find('?');
  std::string_view path = rest.substr(0, query);
  if (!path.empty()) path.remove_prefix(1);  // the slash that ended the authority

  std::vector<std::string> segments;
  while (true) {
    const std::size_t end = path.find_first_of("/\\");
    const std::string_view segment = path.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      append_encoded(encoded, segment, EncodeSet::path);
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    path.remove_prefix(end + 1);
  }
  for (const std::string& segment : segments) {
    out += '/';
    out += segment;
  }
  if (query != std::string_view::npos) {
    out += '?';
    append_encoded(out, rest.substr(query + 1), EncodeSet::special_query);
  }
  return out;
}

}  // namespace quorvel::feeds
