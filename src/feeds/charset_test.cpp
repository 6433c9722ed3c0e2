/*
 * Checks the path from raw body bytes to UTF-8 text in tables of cases: looking up a label, taking
 * the charset out of a Content-Type header, and decoding. Whole-body cases go through decode_body,
 * so they also cover which of header, XML declaration and byte order mark decides; cases about one
 * encoding call decode_text with its name directly. Malformed input is expected as U+FFFD at once,
 * since the calls leave the repair argument at its default.
 */
#include "feeds/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::feeds {
namespace {

// Several labels share one encoding, and the expected names are compared in their exact case:
// "shift_jis" must give "Shift_JIS". A near miss such as "latin-1" must stay unknown rather than
// be matched loosely.
TEST(Charset, LooksUpLabelsOfTheEncodingStandard) {
  const struct {
    const char* label;
    const char* encoding;  // nullptr: unknown
  } cases[] = {
      {"utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"iso-8859-1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"ascii", "windows-1252"},
      {"iso-8859-2", "ISO-8859-2"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-11", "windows-874"},
      {"KOI8-R", "KOI8-R"},
      {"koi8-ru", "KOI8-U"},
      {"cp1251", "windows-1251"},
      {"gb2312", "GBK"},
      {"gb18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"shift_jis", "Shift_JIS"},
      {"ms932", "Shift_JIS"},
      {"euc-jp", "EUC-JP"},
      {"iso-2022-jp", "ISO-2022-JP"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"utf-16", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"utf-32", nullptr},
      {"latin-1", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto encoding = encoding_for_label(c.label);
    // The fallback text stands for an unknown label on both sides, so one comparison covers both
    // outcomes and a null pointer is never turned into a string.
    EXPECT_EQ(encoding.value_or("(unknown)"), c.encoding ? c.encoding : "(unknown)") << c.label;
  }
}

// The quoted note shows that a semicolon inside quotes does not end a parameter: a plain search
// for "charset=" would give "wrong" there. The parameter's name is matched in any case, and blanks
// around the value are dropped.
TEST(Charset, FindsTheCharsetParameter) {
  const struct {
    const char* content_type;
    const char* charset;
  } cases[] = {
      {"text/xml; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/xml;charset=\"utf-8\"", "utf-8"},
      {"application/rss+xml; type=feed; CHARSET = koi8-r ", "koi8-r"},
      {"text/xml; note=\"a;charset=wrong\"; charset=windows-1251", "windows-1251"},
      {"text/xml; charset=", ""},
      {"text/xml", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(charset_parameter(c.content_type), c.charset) << c.content_type;
}

// Byte 0x80 is the euro sign in windows-1252, which the label ISO-8859-1 stands for, while 0x81
// has no character there and passes through as U+0081. A declaration naming utf-16 is read as
// UTF-8, since one that can be read byte by byte cannot itself be UTF-16.
TEST(Charset, DecodesByTheContentTypeOrElseUtf8) {
  const struct {
    const char* content_type;
    // A std::string and not a plain pointer, because UTF-16 input holds zero bytes: "\0h\0i" needs
    // its length of 4 given, or it would end before the first letter.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"text/xml; charset=ISO-8859-1", "caf\xE9 \x80 \x81", "caf\u00E9 \u20AC \u0081"},
      {"text/xml; charset=us-ascii", "\x93quoted\x94", "\u201Cquoted\u201D"},
      {"text/xml; charset=utf-8", "caf\xC3\xA9", "caf\u00E9"},
      {"text/xml", "caf\xC3\xA9", "caf\u00E9"},
      {"text/xml; charset=no-such-thing", "caf\xC3\xA9", "caf\u00E9"},
      {"text/xml; charset=koi8-r", "\xC1", "\u0430"},
      {"text/xml; charset=windows-1251", "\xC0", "\u0410"},
      {"text/xml; charset=iso-8859-7", "\xE1", "\u03B1"},
      {"text/xml; charset=shift_jis", "\x82\xA0", "\u3042"},
      {"text/xml; charset=euc-jp", "\xA4\xA2", "\u3042"},
      {"text/xml; charset=iso-2022-jp", "\x1B$B$\"\x1B(B", "\u3042"},
      {"text/xml; charset=gb2312", "\xC4\xE3", "\u4F60"},
      {"text/xml; charset=big5", "\xA4\xA4", "\u4E2D"},
      {"text/xml; charset=euc-kr", "\xB0\xA1", "\uAC00"},
      {"text/xml; charset=utf-16be", std::string("\0h\0i", 4), "hi"},
      {"text/xml; charset=utf-16", std::string("h\0i\0", 4), "hi"},
      {"text/xml; charset=x-user-defined", "a\x80", "a\uF780"},
      {"text/xml; charset=iso-8859-16", "\xA4\xAA\xE9", "\u20AC\u0218\u00E9"},
      {"text/xml; charset=iso-2022-kr", "anything", "\uFFFD"},
      // Without a charset from the server the XML declaration decides.
      {"text/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>caf\xE9",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>caf\u00E9"},
      {"", "\n <?xml version='1.0' encoding = 'windows-1251' ?>\xC0",
       "\n <?xml version='1.0' encoding = 'windows-1251' ?>\u0410"},
      {"text/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\xE9",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\uFFFD"},
      {"text/xml", "<?xml version=\"1.0\" encoding=\"utf-16\"?>caf\xC3\xA9",
       "<?xml version=\"1.0\" encoding=\"utf-16\"?>caf\u00E9"},
      {"text/xml", "<?xml version=\"1.0\" encoding=\"bogus\"?>caf\xC3\xA9",
       "<?xml version=\"1.0\" encoding=\"bogus\"?>caf\u00E9"},
      {"text/xml", "<rss encoding=\"ISO-8859-1\">caf\xC3\xA9",
       "<rss encoding=\"ISO-8859-1\">caf\u00E9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text) << c.content_type;
}

TEST(Charset, EveryEncodingOfTheTableDecodes) {
  // A letter beyond ASCII in each single-byte encoding must come out as a
  // character, never as U+FFFD (which would mean no decoder was found).
  for (const char* label :
       {"ibm866",       "iso-8859-2",   "iso-8859-3",    "iso-8859-4",   "iso-8859-5",
        "iso-8859-6",   "iso-8859-7",   "iso-8859-8",    "iso-8859-8-i", "iso-8859-10",
        "iso-8859-13",  "iso-8859-14",  "iso-8859-15",   "iso-8859-16",  "koi8-r",
        "koi8-u",       "macintosh",    "windows-874",   "windows-1250", "windows-1251",
        "windows-1252", "windows-1253", "windows-1254",  "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "x-mac-cyrillic"}) {
    // The result is dereferenced at once, so a label added to this list must be one that
    // encoding_for_label knows.
    const std::string text = decode_text("\xE9", *encoding_for_label(label));
    EXPECT_FALSE(text.empty()) << label;
    EXPECT_NE(text, "\uFFFD") << label;
    // A first byte of 0xC0 or more starts a multi-byte UTF-8 sequence, so plain ASCII fails here.
    // U+FFFD starts with 0xEF and would pass, which is why it is ruled out separately.
    EXPECT_GE(static_cast<unsigned char>(text[0]), 0xC0) << label;
  }
}

TEST(Charset, AByteOrderMarkWinsOverTheLabelAndIsRemoved) {
  const struct {
    const char* content_type;
    // Some literals are split after \xBF because a hex escape takes in every hex digit that
    // follows: "\xBFcaf" would be read as one oversized escape.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"text/xml; charset=iso-8859-1", std::string("\xFF\xFEh\0\xE9\0", 6), "h\u00E9"},
      {"text/xml; charset=utf-8", std::string("\xFE\xFF\0h\0\xE9", 6), "h\u00E9"},
      {"text/xml; charset=windows-1252",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\u00E9"},
      {"", "\xEF\xBB\xBF<rss/>", "<rss/>"},
      {"text/xml; charset=utf-16be",
       "\xEF\xBB\xBF"
       "x",
       "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_body(c.bytes, c.content_type), c.text) << c.content_type;
}

// How many U+FFFD come out depends on how far a sequence was valid. E2 82 starts a real three-byte
// character and gives one, while ED A0 already fails at its second byte, so ED, A0 and 80 give one
// each.
TEST(Charset, MalformedSequencesBecomeReplacementCharacters) {
  const struct {
    std::string bytes;
    const char* encoding;
    // In UTF-16LE the bytes 3D D8 00 DE are the units D83D and DE00, and 0x10000 + 0x3D * 0x400 +
    // 0x200 is U+1F600.
    std::string text;
  } cases[] = {
      {"a\xFF"
       "b",
       "UTF-8", "a\uFFFDb"},
      {"a\xE2\x82", "UTF-8", "a\uFFFD"},  // cut short at the end
      {"\xE2\x82"
       "b",
       "UTF-8", "\uFFFDb"},                                       // one U+FFFD for the maximal part
      {"\xED\xA0\x80", "UTF-8", "\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", "UTF-8", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xC0\xAF", "UTF-8", "\uFFFD\uFFFD"},                      // overlong
      {"\xF0\x9F\x98\x80", "UTF-8", "\U0001F600"},
      {std::string("\x3D\xD8\x00\xDE", 4), "UTF-16LE", "\U0001F600"},
      {std::string("\x3D\xD8h\0", 4), "UTF-16LE", "\uFFFDh"},  // lone lead surrogate
      {std::string("\x00\xDEh\0", 4), "UTF-16LE", "\uFFFDh"},  // lone trail surrogate
      {std::string("h\0i", 3), "UTF-16LE", "h\uFFFD"},         // odd byte at the end
      {"\x82", "Shift_JIS", "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.bytes, c.encoding), c.text)
        << c.encoding << " " << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace quorvel::feeds
