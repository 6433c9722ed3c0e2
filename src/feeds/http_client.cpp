#include "feeds/http_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/ascii.hpp"
#include "feeds/curl_library.hpp"
#include "feeds/feed_url.hpp"
#include "quorvel_version.h"

namespace quorvel::feeds {

namespace {

// Every request names the program and its version, since many hosts refuse
// requests without a User-Agent.
constexpr const char* kUserAgent = "Quorvel RSS/" QUORVEL_VERSION;

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

struct CurlText {
  explicit CurlText(const CurlLibrary& library) : library(library) {}
  ~CurlText() { library.free(text); }
  const CurlLibrary& library;
  char* text = nullptr;
};

// The address as failures show it: normalized, without user name and password.
std::string display_url(const CurlLibrary& library, const char* url) {
  UrlHandle handle(library.url(), library.url_cleanup);
  if (!url ||
      library.url_set(handle.get(), CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return url ? url : "";
  }
  library.url_set(handle.get(), CURLUPART_USER, nullptr, 0);
  library.url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  CurlText text(library);
  if (library.url_get(handle.get(), CURLUPART_URL, &text.text, 0) != CURLUE_OK) return url;
  return text.text;
}

// The same without libcurl, for the failure that says it is missing: the
// user name and password of an address such as "http://user:pass@host/" go.
std::string display_url_without_curl(std::string_view url) {
  const std::size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  const std::size_t start = authority + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMegabyte = 1024 * 1024;
  if (bytes % kMegabyte == 0) return std::to_string(bytes / kMegabyte) + " MB";
  return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

struct Transfer {
  Transfer(const CurlLibrary& library, CURL* curl, const FetchLimits& limits)
      : library(&library), curl(curl), limits(&limits) {}
  const CurlLibrary* library;
  CURL* curl;
  const FetchLimits* limits;
  std::string body;
  // Of the response being received; what is left at the end is the final one's.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string reason;
  bool location_seen = false;  // in the response being received
  bool head_received = false;  // of the final response: the body's turn
  int redirects = 0;
  bool all_permanent = true;  // every redirect so far was a 301 or 308
  bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (starts_with_ignoring_ascii_case(line, "http/")) {
    transfer->location_seen = false;
    transfer->headers.clear();
    // "HTTP/1.1 404 Not Found": what follows the code.
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    transfer->reason =
        reason == std::string_view::npos ? "" : trim_ascii_space(line.substr(reason + 1));
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    transfer->library->easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    const bool interim = status < 200;
    const bool redirect = status >= 300 && status < 400 && transfer->location_seen;
    if (redirect) {
      ++transfer->redirects;
      if (status != 301 && status != 308) transfer->all_permanent = false;
    }
    if (!interim && !redirect) {
      transfer->head_received = true;
      curl_off_t length = -1;
      transfer->library->easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0 && static_cast<curl_off_t>(transfer->limits->max_body_bytes) < length) {
        transfer->too_large = true;
        return 0;
      }
      if (length > 0) transfer->body.reserve(static_cast<std::size_t>(length));
    }
  } else if ((line.front() == ' ' || line.front() == '\t') && !transfer->headers.empty()) {
    // A folded line continues the header before it.
    transfer->headers.back().second += ' ';
    transfer->headers.back().second += trim_ascii_space(line);
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    const std::string_view name = line.substr(0, colon);
    if (equals_ignoring_ascii_case(name, "location")) transfer->location_seen = true;
    transfer->headers.emplace_back(name, trim_ascii_space(line.substr(colon + 1)));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (bytes > transfer->limits->max_body_bytes - transfer->body.size()) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, bytes);
  return bytes;
}

Unexpected<HttpFailure> request_failure(std::string description) {
  return Unexpected(HttpFailure{HttpFailure::Kind::request, std::move(description)});
}

Unexpected<HttpFailure> body_failure(std::string description) {
  return Unexpected(HttpFailure{HttpFailure::Kind::body, std::move(description)});
}

// libcurl reads every proxy variable but the upper-case HTTP_PROXY, which it
// leaves alone for the sake of CGI programs; a desktop program honours it.
void use_upper_case_http_proxy(const CurlLibrary& library, CURL* curl, std::string_view scheme) {
  if (scheme != "http") return;
  const char* lower = std::getenv("http_proxy");
  if (lower && *lower) return;
  const char* upper = std::getenv("HTTP_PROXY");
  if (upper && *upper) library.easy_setopt(curl, CURLOPT_PROXY, upper);
}

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

FetchLimits background_limits(const FetchLimits& limits) {
  FetchLimits background = limits;
  background.low_speed_bytes_per_second = std::max(limits.low_speed_bytes_per_second, 4096L);
  background.low_speed_time = std::min(limits.low_speed_time, std::chrono::seconds(15));
  background.deadline =
      std::min(limits.deadline, std::chrono::milliseconds(std::chrono::seconds(60)));
  return background;
}

std::string usable_validator(std::string_view value) {
  if (value.empty() || value.size() > kMaxValidatorBytes) return {};
  for (const char c : value) {
    if (c < 0x20 || c > 0x7E) return {};
  }
  if (value.front() == ' ' || value.back() == ' ') return {};
  return std::string(value);
}

void preload_http_client() { preload_curl_library(); }

Expected<HttpResponse, HttpFailure> http_get(const HttpRequest& request) {
  const FetchLimits& limits = request.limits;
  const std::string url = normalize_http_url(request.url);
  const std::string scheme = scheme_of(url);
  if (scheme.empty()) return request_failure("builder error: relative URL without a base");
  const Expected<CurlLibrary>& loaded = curl_library();
  if (!loaded) {
    return request_failure("error sending request for url (" + display_url_without_curl(url) +
                           "): " + loaded.error());
  }
  const CurlLibrary& library = *loaded;
  if (scheme != "http" && scheme != "https") {
    return request_failure("builder error for url (" + display_url(library, url.c_str()) +
                           "): URL scheme is not allowed");
  }
  UrlHandle parsed(library.url(), library.url_cleanup);
  // The path is already as the browser would send it; curl keeps it so.
  if (const CURLUcode code =
          library.url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS)) {
    return request_failure(std::string("builder error: ") + library.url_strerror(code));
  }

  EasyHandle easy(library.easy_init(), library.easy_cleanup);
  if (!easy) return request_failure("builder error: the HTTP client could not be created");
  CURL* curl = easy.get();
  Transfer transfer(library, curl, limits);
  char error_text[CURL_ERROR_SIZE] = "";
  // The address goes over as parsed; user name and password in it become
  // Basic authorization, sent to that host only.
  library.easy_setopt(curl, CURLOPT_CURLU, parsed.get());
  library.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  library.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  library.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  library.easy_setopt(curl, CURLOPT_MAXREDIRS, kMostRedirects);
  library.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  library.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                      static_cast<long>(limits.connect_timeout.count()));
  library.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
  library.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second);
  library.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                      static_cast<long>(limits.low_speed_time.count()));
  library.easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  library.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  library.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  library.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  library.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  library.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  use_upper_case_http_proxy(library, curl, scheme);
  library.easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  // Compressed bodies are unpacked as they arrive, so the body bound above
  // counts unpacked bytes and a compression bomb fails like any large body.
  library.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, br");
  HeaderList conditions(nullptr, library.slist_free_all);
  for (const auto& [name, value] : {std::pair{"If-None-Match: ", &request.etag},
                                    std::pair{"If-Modified-Since: ", &request.last_modified}}) {
    // Validators kept by earlier versions were not checked when stored.
    if (usable_validator(*value).empty()) continue;
    curl_slist* list = library.slist_append(conditions.get(), (name + *value).c_str());
    if (list) {
      conditions.release();
      conditions.reset(list);
    }
  }
  if (conditions) library.easy_setopt(curl, CURLOPT_HTTPHEADER, conditions.get());

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = library.easy_perform(curl);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  HttpResponse response;
  const char* effective = nullptr;
  library.easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  response.url = display_url(library, effective);
  if (code == CURLE_OK) {
    library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    const char* content_type = nullptr;
    library.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type) response.content_type = content_type;
    response.reason = std::move(transfer.reason);
    response.headers = std::move(transfer.headers);
    response.body = std::move(transfer.body);
    if (transfer.redirects > 0 && transfer.all_permanent && effective) {
      response.moved_permanently_to = effective;
    }
    return response;
  }

  std::string cause = error_text[0] ? error_text : library.easy_strerror(code);
  // curl words a time-out in several ways; say which bound it was. Its
  // clock and ours differ by a little, and a connection made rules out the
  // connect time-out.
  if (code == CURLE_OPERATION_TIMEDOUT && !cause.starts_with("Operation too slow")) {
    curl_off_t connect_time = 0;
    library.easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_time);
    const bool deadline_passed = transfer.head_received || connect_time > 0 ||
                                 elapsed + std::chrono::milliseconds(100) >= limits.deadline;
    cause = deadline_passed
                ? "the fetch took longer than the limit of " + duration_text(limits.deadline)
                : "no connection within the limit of " + duration_text(limits.connect_timeout);
  }
  long redirects = 0;
  library.easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (transfer.too_large) {
    return body_failure("request or response body error for url (" + response.url +
                        "): the body is larger than the limit of " +
                        size_text(limits.max_body_bytes));
  }
  if (code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0)) {
    const char* target = nullptr;
    library.easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
    return request_failure("error following redirect for url (" +
                           (target ? display_url(library, target) : response.url) + "): " + cause);
  }
  if (transfer.head_received) {
    return body_failure("request or response body error for url (" + response.url + "): " + cause);
  }
  return request_failure("error sending request for url (" + response.url + "): " + cause);
}

}  // namespace quorvel::feeds
