// A page's encoding: the <meta> prescan on its own, then whole pages
// decoded with what the server says and what the page says.

#include "subscriptions/html_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::subscriptions {
namespace {

struct PrescanCase {
  const char* name;
  std::string head;
  std::string_view expected;
};

TEST(MetaPrescan, FindsTheDeclarationAsABrowserDoes) {
  const PrescanCase cases[] = {
      {"charset attribute", R"(<meta charset="shift_jis">)", "Shift_JIS"},
      {"unquoted, upper case, after other tags", R"(<html lang=ja><HEAD><META CHARSET=EUC-JP>)",
       "EUC-JP"},
      {"http-equiv with content",
       R"(<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-2">)", "ISO-8859-2"},
      {"content before http-equiv, charset quoted inside",
       R"(<meta content='text/html; charset="koi8-r"' http-equiv=content-type>)", "KOI8-R"},
      {"content without http-equiv does not count",
       R"(<meta content="text/html; charset=iso-8859-2"><meta charset="windows-1251">)",
       "windows-1251"},
      {"the first attribute of a name wins", R"(<meta charset="gbk" charset="utf-8">)", "GBK"},
      {"an unknown label is passed over", R"(<meta charset="x-nothing"><meta charset="big5">)",
       "Big5"},
      {"a declaration inside a comment is not one",
       R"(<!-- <meta charset="shift_jis"> --><meta charset="euc-kr">)", "EUC-KR"},
      {"inside another tag's attribute value it is not one either",
       R"(<a title='<meta charset="shift_jis">'><meta charset="iso-8859-7">)", "ISO-8859-7"},
      {"processing instructions and doctypes are skipped",
       R"(<?xml version="1.0" encoding="iso-8859-5"?><!DOCTYPE html><meta charset=gb18030>)",
       "gb18030"},
      {"UTF-16 cannot be what an ASCII-readable page declares", R"(<meta charset="utf-16le">)",
       "UTF-8"},
      {"x-user-defined is read as windows-1252", R"(<meta charset="x-user-defined">)",
       "windows-1252"},
      {"none", "<html><head><title>No declaration</title>", ""},
      {"<metadata> is no <meta>", R"(<metadata charset="shift_jis">)", ""},
      {"an unclosed comment ends the prescan", R"(<!-- <meta charset="shift_jis">)", ""},
      {"beyond the first 1024 bytes", std::string(1024, ' ') + R"(<meta charset="shift_jis">)", ""},
      {"a tag cut by the 1024th byte", std::string(1000, ' ') + R"(<meta charset="shift_jis">)",
       ""},
  };
  for (const PrescanCase& c : cases) {
    EXPECT_EQ(prescan_meta_encoding(c.head), c.expected) << c.name;
  }
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string content_type;
  std::string expected;  // a part of the decoded text
};

TEST(HtmlDecoding, ChoosesByMarkThenHeaderThenMetaThenTheBytes) {
  // 日本 in Shift_JIS and in UTF-8.
  const std::string sjis = "\x93\xFA\x96\x7B";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  const std::string declared = R"(<html><head><meta charset="Shift_JIS"><title>)" + sjis;
  const DecodeCase cases[] = {
      {"declared only in the page", declared, "text/html", japanese},
      {"the header wins over the page", "<meta charset=shift_jis><title>Caf\xE9",
       "text/html; charset=iso-8859-1", "Caf\xC3\xA9"},
      {"a byte order mark wins over both", "\xEF\xBB\xBF<meta charset=shift_jis>" + japanese,
       "text/html; charset=iso-8859-1", japanese},
      {"nothing declared, well formed UTF-8", "<title>" + japanese, "text/html", japanese},
      {"nothing declared, not UTF-8: windows-1252", "<title>Caf\xE9 \x80", "text/html",
       "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"XHTML follows its XML declaration",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><html><title>" + sjis,
       "application/xhtml+xml", japanese},
  };
  for (const DecodeCase& c : cases) {
    const std::string text = decode_html(c.bytes, c.content_type);
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ": " << text;
  }
}

}  // namespace
}  // namespace quorvel::subscriptions
