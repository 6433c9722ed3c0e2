#include "subscriptions/html_encoding.hpp"

#include <optional>
#include <set>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "feeds/charset.hpp"

namespace quorvel::subscriptions {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(at, prefix.size()), prefix);
}

struct Attribute {
  std::string name;
  std::string value;
};

// Reads the bytes of the prescan window; running off its end ends the whole
// prescan without an answer, which `ran_out` records.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : bytes_(bytes.substr(0, kMetaPrescanBytes)) {}

  std::string_view run();

 private:
  bool at_end() const { return at_ >= bytes_.size(); }
  char byte() const { return bytes_[at_]; }
  std::optional<Attribute> next_attribute();
  std::string_view meta_encoding();

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ran_out_ = false;
};

// "get an attribute": the next name and value of a tag, names and values in
// lower case; nothing at the tag's end or the window's.
std::optional<Attribute> Prescan::next_attribute() {
  while (!at_end() && (is_ascii_space(byte()) || byte() == '/')) ++at_;
  if (at_end()) return ran_out_ = true, std::nullopt;
  if (byte() == '>') return std::nullopt;
  Attribute attribute;
  for (;; ++at_) {
    if (at_end()) return ran_out_ = true, std::nullopt;
    const char c = byte();
    if (c == '=' && !attribute.name.empty()) {
      ++at_;
      break;
    }
    if (is_ascii_space(c)) {
      while (!at_end() && is_ascii_space(byte())) ++at_;
      if (at_end()) return ran_out_ = true, std::nullopt;
      if (byte() != '=') return attribute;
      ++at_;
      break;
    }
    if (c == '/' || c == '>') return attribute;
    attribute.name += ascii_lower(c);
  }
  while (!at_end() && is_ascii_space(byte())) ++at_;
  if (at_end()) return ran_out_ = true, std::nullopt;
  if (const char quote = byte(); quote == '"' || quote == '\'') {
    for (++at_; !at_end(); ++at_) {
      if (byte() == quote) {
        ++at_;
        return attribute;
      }
      attribute.value += ascii_lower(byte());
    }
    return ran_out_ = true, std::nullopt;
  }
  if (byte() == '>') return attribute;
  for (; !at_end(); ++at_) {
    if (is_ascii_space(byte()) || byte() == '>') return attribute;
    attribute.value += ascii_lower(byte());
  }
  return ran_out_ = true, std::nullopt;
}

// The label in a Content-Type value's charset parameter, as the HTML
// Standard extracts it from a <meta content>; empty when there is none.
std::string_view charset_in_content(std::string_view content) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = content.find("charset", at);
    if (found == std::string_view::npos) return {};
    at = found + 7;
    while (at < content.size() && is_ascii_space(content[at])) ++at;
    if (at < content.size() && content[at] == '=') break;
  }
  ++at;
  while (at < content.size() && is_ascii_space(content[at])) ++at;
  if (at == content.size()) return {};
  if (const char quote = content[at]; quote == '"' || quote == '\'') {
    const std::size_t end = content.find(quote, at + 1);
    return end == std::string_view::npos ? std::string_view()
                                         : content.substr(at + 1, end - at - 1);
  }
  std::size_t end = at;
  while (end < content.size() && !is_ascii_space(content[end]) && content[end] != ';') ++end;
  return content.substr(at, end - at);
}

// The attributes of a <meta> tag, position after its name: the encoding it
// declares, or empty.
std::string_view Prescan::meta_encoding() {
  std::set<std::string> names;
  bool got_pragma = false;
  std::optional<bool> need_pragma;
  std::optional<std::string_view> encoding;  // set once a charset was named, known or not
  while (const std::optional<Attribute> attribute = next_attribute()) {
    if (!names.insert(attribute->name).second) continue;
    if (attribute->name == "http-equiv") {
      if (attribute->value == "content-type") got_pragma = true;
    } else if (attribute->name == "content") {
      if (encoding) continue;
      if (const auto named = feeds::encoding_for_label(charset_in_content(attribute->value))) {
        encoding = *named;
        need_pragma = true;
      }
    } else if (attribute->name == "charset") {
      encoding = feeds::encoding_for_label(attribute->value).value_or("");
      need_pragma = false;
    }
  }
  if (ran_out_ || !need_pragma || (*need_pragma && !got_pragma) || !encoding) return {};
  if (*encoding == "UTF-16BE" || *encoding == "UTF-16LE") return "UTF-8";
  if (*encoding == "x-user-defined") return "windows-1252";
  return *encoding;
}

std::string_view Prescan::run() {
  while (!at_end()) {
    if (bytes_.substr(at_).starts_with("<!--")) {
      const std::size_t end = bytes_.find("-->", at_ + 2);
      if (end == std::string_view::npos) return {};
      at_ = end + 3;
      continue;
    }
    if (starts_with_ignoring_case(bytes_, at_, "<meta") && at_ + 5 < bytes_.size() &&
        (is_ascii_space(bytes_[at_ + 5]) || bytes_[at_ + 5] == '/')) {
      at_ += 5;
      const std::string_view found = meta_encoding();
      if (!found.empty()) return found;
      if (ran_out_) return {};
    } else if (byte() == '<' && at_ + 1 < bytes_.size() &&
               (is_ascii_alpha(bytes_[at_ + 1]) ||
                (bytes_[at_ + 1] == '/' && at_ + 2 < bytes_.size() &&
                 is_ascii_alpha(bytes_[at_ + 2])))) {
      while (!at_end() && !is_ascii_space(byte()) && byte() != '>') ++at_;
      while (next_attribute()) {
      }
      if (ran_out_) return {};
    } else if (byte() == '<' && at_ + 1 < bytes_.size() &&
               (bytes_[at_ + 1] == '!' || bytes_[at_ + 1] == '/' || bytes_[at_ + 1] == '?')) {
      const std::size_t end = bytes_.find('>', at_ + 2);
      if (end == std::string_view::npos) return {};
      at_ = end;
    }
    ++at_;
  }
  return {};
}

}  // namespace

std::string_view prescan_meta_encoding(std::string_view bytes) { return Prescan(bytes).run(); }

std::string decode_html(std::string bytes, std::string_view content_type) {
  const std::string_view type = trim_ascii_space(content_type.substr(0, content_type.find(';')));
  if (equals_ignoring_ascii_case(type, "application/xhtml+xml")) {
    return feeds::decode_body(std::move(bytes), content_type);
  }
  // A byte order mark wins over every label; decode_text looks for it.
  std::optional<std::string_view> encoding =
      feeds::encoding_for_label(feeds::charset_parameter(content_type));
  if (!encoding) {
    if (const std::string_view declared = prescan_meta_encoding(bytes); !declared.empty()) {
      encoding = declared;
    }
  }
  if (!encoding) encoding = is_valid_utf8(bytes) ? "UTF-8" : "windows-1252";
  return feeds::decode_text(std::move(bytes), *encoding);
}

}  // namespace quorvel::subscriptions
