#pragma once
// A feed's address as a browser would request it: the WHATWG URL parser's
// reading of an http or https address, written back with what that parser
// percent-encodes, so that whatever the page accepts as an address is
// fetched the same way here.

#include <string>
#include <string_view>

namespace quorvel::feeds {

// The scheme of an absolute address in lower case, after C0 controls and
// spaces at either end and tabs and newlines anywhere are removed; empty
// when the text does not begin with a scheme.
std::string scheme_of(std::string_view url);

// For an http or https address: C0 controls and spaces at either end go,
// tabs and newlines anywhere go, the scheme and host are lower case, any run
// of slashes or backslashes after the scheme introduces the authority, a
// backslash in the path is a slash, "." and ".." segments (also written
// %2e) are resolved, the fragment goes, and user name, password, path and
// query are percent-encoded as the WHATWG URL Standard encodes them (space,
// controls, non-ASCII bytes, `"<>` and the rest of each part's set). What is
// already percent-encoded stays. Any other text comes back with only the
// outer controls and the tabs and newlines removed.
std::string normalize_http_url(std::string_view url);

}  // namespace quorvel::feeds
