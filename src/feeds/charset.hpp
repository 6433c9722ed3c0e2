#pragma once
// Body bytes to UTF-8 text: the charset of the Content-Type header looked up
// by the labels of the WHATWG Encoding Standard, a byte order mark winning
// over the label, malformed sequences replaced by U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::feeds {

// The encoding's name for a label ("latin1" and "us-ascii" give
// "windows-1252"); nothing for an unknown label. Case and surrounding white
// space of the label do not matter.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The value of the charset parameter of a Content-Type header, unquoted;
// empty when there is none.
std::string_view charset_parameter(std::string_view content_type);

// What to do with malformed sequences in a UTF-8 body. The feed reader keeps
// them (`defer`): its JSON writer replaces them in exactly the same way in
// the texts it writes, which spares a pass over the whole body.
enum class Utf8Repair { now, defer };

// Decodes `bytes` as the encoding named `encoding` (a name that
// encoding_for_label gives), after a byte order mark has had its say. Takes
// the bytes by value: UTF-8 that is already well formed is passed on without
// a copy.
std::string decode_text(std::string bytes, std::string_view encoding,
                        Utf8Repair repair = Utf8Repair::now);

// The encoding label of an XML declaration at the start of `bytes`
// (`<?xml version="1.0" encoding="ISO-8859-1"?>`); empty when there is none.
std::string_view declared_xml_encoding(std::string_view bytes);

// The body of a response as text, by the charset of its Content-Type; when
// the header names no known charset, by the XML declaration's encoding; UTF-8
// otherwise.
std::string decode_body(std::string bytes, std::string_view content_type,
                        Utf8Repair repair = Utf8Repair::now);

}  // namespace quorvel::feeds
