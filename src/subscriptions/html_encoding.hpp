#pragma once
// A web page's bytes to UTF-8 text, its encoding found as a browser finds
// it: a byte order mark, else the charset of the Content-Type header, else
// a <meta charset> or <meta http-equiv="Content-Type"> among the first 1024
// bytes, else UTF-8 when the bytes are well formed UTF-8 and windows-1252
// when they are not.

#include <string>
#include <string_view>

namespace quorvel::subscriptions {

// How many bytes the <meta> prescan looks at.
inline constexpr std::size_t kMetaPrescanBytes = 1024;

// The encoding (a name that feeds::encoding_for_label gives) that a <meta>
// element among the first kMetaPrescanBytes of `bytes` declares, by the
// HTML Standard's prescan; empty when none does. A declared UTF-16 is taken
// as UTF-8 and x-user-defined as windows-1252, since a page that can be
// read as ASCII to find the declaration is neither.
std::string_view prescan_meta_encoding(std::string_view bytes);

// The page as UTF-8, by the rules above; malformed sequences become U+FFFD.
// An XHTML page (application/xhtml+xml) follows XML's rules instead: its XML
// declaration names the encoding.
std::string decode_html(std::string bytes, std::string_view content_type);

}  // namespace quorvel::subscriptions
