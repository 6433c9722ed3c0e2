/*
 * Turns the bytes of a fetched document into UTF-8. decode_body settles the encoding, from the
 * Content-Type charset, else the XML declaration, else UTF-8, and decode_text does the conversion,
 * letting a byte order mark overrule that choice. Labels are first mapped to one canonical name
 * per encoding, and that name picks a decoder: UTF-8 repair, UTF-16, a built-in table or an ICU
 * converter. Malformed input does not fail; it becomes U+FFFD, except that repair of UTF-8 can be
 * put off by the caller.
 */
#include "feeds/charset.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "common/ascii.hpp"
#include "common/utf8.hpp"

namespace quorvel::feeds {

namespace {

// An initializer_list does not own its elements, so copying an entry does not copy its labels.
struct EncodingLabels {
  // The canonical name. decode_text and icu_converter compare it exactly, case included, so its
  // spelling must be the same in all three places.
  std::string_view encoding;
  std::initializer_list<std::string_view> labels;
};

// The labels of the WHATWG Encoding Standard, by encoding.
const std::array<EncodingLabels, 40>& label_table() {
  // Built on the first call and kept for the life of the program. A label may name a wider
  // encoding than it says: "latin1" and "us-ascii" both lead to windows-1252. A new encoding needs
  // the array size raised here and in the return type, and a decoder in decode_text or
  // icu_converter, or else its text is read as UTF-8.
  static const std::array<EncodingLabels, 40> kTable = {{
      {"UTF-8",
       {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
        "iso_8859-2:1987", "l2", "latin2"}},
      {"ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
        "iso_8859-3:1988", "l3", "latin3"}},
      {"ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
        "iso_8859-4:1988", "l4", "latin4"}},
      {"ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
        "iso_8859-5", "iso_8859-5:1988"}},
      {"ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
        "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
        "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
        "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
        "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
        "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
        "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
        "iso-ir-58", "x-gbk"}},
      {"gb18030", {"gb18030"}},
      {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
        "x-sjis"}},
      {"EUC-KR",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
        "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement",
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
        "replacement"}},
      {"UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", {"x-user-defined"}},
  }};
  return kTable;
}

// The ICU converter that decodes each encoding the way the standard does
// (or as close as ICU comes); the others are decoded here.
const char* icu_converter(std::string_view encoding) {
  struct Converter {
    std::string_view encoding;
    const char* icu;
  };
  // The left column repeats the names of label_table. ISO-8859-8-I shares a converter with
  // ISO-8859-8, as the two differ in the direction of the text and not in what the bytes mean.
  static constexpr std::array<Converter, 29> kConverters = {{
      {"IBM866", "ibm-866"},
      {"ISO-8859-2", "ISO-8859-2"},
      {"ISO-8859-3", "ISO-8859-3"},
      {"ISO-8859-4", "ISO-8859-4"},
      {"ISO-8859-5", "ISO-8859-5"},
      {"ISO-8859-6", "ISO-8859-6"},
      {"ISO-8859-7", "ISO-8859-7"},
      {"ISO-8859-8", "ISO-8859-8"},
      {"ISO-8859-8-I", "ISO-8859-8"},
      {"ISO-8859-10", "ISO-8859-10"},
      {"ISO-8859-13", "ISO-8859-13"},
      {"ISO-8859-14", "ISO-8859-14"},
      {"ISO-8859-15", "ISO-8859-15"},
      {"KOI8-R", "KOI8-R"},
      {"KOI8-U", "KOI8-U"},
      {"macintosh", "macintosh"},
      {"windows-874", "windows-874"},
      {"windows-1250", "windows-1250"},
      {"windows-1251", "windows-1251"},
      {"windows-1253", "windows-1253"},
      {"windows-1254", "windows-1254"},
      {"windows-1255", "windows-1255"},
      {"windows-1256", "windows-1256"},
      {"windows-1257", "windows-1257"},
      {"windows-1258", "windows-1258"},
      {"x-mac-cyrillic", "x-mac-cyrillic"},
      // The standard's GBK decoder is its gb18030 decoder.
      {"GBK", "GB18030"},
      {"gb18030", "GB18030"},
      {"Big5", "Big5-HKSCS"},
  }};
  for (const Converter& c : kConverters) {
    if (c.encoding == encoding) return c.icu;
  }
  if (encoding == "EUC-JP") return "EUC-JP";
  if (encoding == "ISO-2022-JP") return "ISO-2022-JP";
  // The Windows code pages extend Shift_JIS and EUC-KR with further characters, which text under
  // these labels often uses.
  if (encoding == "Shift_JIS") return "windows-31j";
  if (encoding == "EUC-KR") return "windows-949";
  // No converter: decode_text then goes on to read the text as UTF-8.
  return nullptr;
}

// With `defer` the bytes come back as they are, malformed sequences included, and the caller has
// to repair them later.
std::string decode_utf8(std::string bytes, Utf8Repair repair = Utf8Repair::now) {
  return repair == Utf8Repair::defer ? std::move(bytes) : repair_utf8(std::move(bytes));
}

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD. Carries
// a leading surrogate across calls.
class Utf16Writer {
 public:
  // Keeps a reference, so the string must outlive the writer.
  explicit Utf16Writer(std::string& out) : out_(out) {}
  void put(std::uint16_t unit) {
    if (pending_) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        append_code_point(out_, 0x10000 + ((pending_ - 0xD800) << 10) + (unit - 0xDC00));
        pending_ = 0;
        return;
      }
      // The waiting surrogate got no partner and is replaced, but the present unit is still
      // handled below. It may itself be a leading surrogate and start to wait in turn.
      out_ += kReplacementCharacter;
      pending_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pending_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out_ += kReplacementCharacter;
    } else {
      append_code_point(out_, unit);
    }
  }
  // Needed after the last unit; without it a leading surrogate at the end of the text would vanish
  // without a trace.
  void finish() {
    if (pending_) out_ += kReplacementCharacter;
    pending_ = 0;
  }

 private:
  std::string& out_;
  // The leading surrogate still waiting for its partner, or 0 for none; 0 is not a surrogate, so
  // the two cannot be confused.
  std::uint32_t pending_ = 0;
};

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  // A two-byte unit takes at most three bytes in UTF-8 and a surrogate pair turns four into four,
  // so half as much again is enough for whole units.
  out.reserve(bytes.size() + bytes.size() / 2);
  Utf16Writer writer(out);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  // Comparing i + 1, and not size() - 1, keeps an empty input from wrapping around to a huge
  // bound.
  for (; i + 1 < bytes.size(); i += 2) {
    writer.put(big_endian ? static_cast<std::uint16_t>(s[i] << 8 | s[i + 1])
                          : static_cast<std::uint16_t>(s[i + 1] << 8 | s[i]));
  }
  writer.finish();
  if (i < bytes.size()) out += kReplacementCharacter;  // an odd byte at the end
  return out;
}

// Single-byte encodings that are decoded here: ASCII below 0x80, a table above.
using HighHalf = std::array<std::uint16_t, 128>;

// The most common encoding of feeds, decoded here for speed.
constexpr HighHalf kWindows1252 = [] {
  constexpr std::array<std::uint16_t, 32> k80to9F = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  HighHalf table{};
  // The index is the byte less 0x80. Byte 0x80 is entry 0 and gives U+20AC; from 0xA0 on, byte and
  // code point are equal, so entry 32 is U+00A0. Bytes without a character, such as 0x81, map to
  // the control code of the same number, so each entry is filled.
  for (int i = 0; i < 128; ++i)
    table[i] = static_cast<std::uint16_t>(i < 32 ? k80to9F[i] : 0x80 + i);
  return table;
}();

// ICU's data on this system lacks ISO-8859-16.
constexpr HighHalf kIso8859_16 = [] {
  constexpr std::array<std::uint16_t, 96> kA0toFF = {
      0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218,
      0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D,
      0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0,
      0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB,
      0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6,
      0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1,
      0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC,
      0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
      0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF};
  HighHalf table{};
  // The other way round from windows-1252: 0x80 to 0x9F stand for themselves and the rest is
  // looked up. Byte 0xA4 is entry 36, which reads kA0toFF[4], U+20AC.
  for (int i = 0; i < 128; ++i)
    table[i] = static_cast<std::uint16_t>(i < 32 ? 0x80 + i : kA0toFF[i - 32]);
  return table;
}();

std::string decode_single_byte(std::string_view bytes, const HighHalf& high) {
  std::string out;
  // A guess for text that is mostly ASCII; a high byte grows to two or three bytes, and the string
  // makes more room when needed.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      append_code_point(out, high[b - 0x80]);
    }
  }
  return out;
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Bytes 0x80 to 0xFF become U+F780 to U+F7FF in the private use area, so the original byte
      // can be recovered from the character.
      append_code_point(out, 0xF780 + b - 0x80);
    }
  }
  return out;
}

// ICU calls this for each sequence it cannot convert. Writing a single U+FFFD and clearing the
// error lets the conversion go on; with the error left set, ucnv_toUnicode would stop there.
void replace_malformed(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error) {
  // The later reasons are reset, close and clone, which concern the converter and not the text, so
  // nothing may be written for them.
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  // The error is cleared before this write and not after it, because the write can itself report a
  // full buffer, and the loop in decode_with_icu must see that.
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

using ConverterPtr = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

std::string decode_with_icu(std::string bytes, const char* converter_name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(converter_name, &status), &ucnv_close);
  // ICU may lack the converter on some systems. The bytes are then read as UTF-8 and repaired at
  // once, since this function is not told of a deferred repair.
  if (U_FAILURE(status)) return decode_utf8(std::move(bytes));
  ucnv_setToUCallBack(converter.get(), replace_malformed, nullptr, nullptr, nullptr, &status);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  Utf16Writer writer(out);
  std::vector<UChar> buffer(16 * 1024);
  const char* source = bytes.data();
  const char* const source_end = source + bytes.size();
  // ICU moves `source` and `target` forward itself, so after a full buffer the next round carries
  // on where the last one stopped. The status must be cleared first, because ICU functions do
  // nothing when handed a failure. All input is present from the start, so flush is true in each
  // round and a sequence cut short at the end is reported to the callback.
  do {
    status = U_ZERO_ERROR;
    UChar* target = buffer.data();
    ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, source_end,
                   nullptr, true, &status);
    // A surrogate pair may be split between two fillings of the buffer; one writer serves all
    // rounds so that its pending half survives.
    for (const UChar* unit = buffer.data(); unit != target; ++unit) writer.put(*unit);
  } while (status == U_BUFFER_OVERFLOW_ERROR);
  writer.finish();
  return out;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  // Labels come from headers and declarations with stray spaces and in any case: " Latin1 " gives
  // "windows-1252". An empty or unknown label gives nullopt, and decode_body then looks further.
  label = trim_ascii_space(label);
  for (const EncodingLabels& entry : label_table()) {
    for (std::string_view known : entry.labels) {
      if (equals_ignoring_ascii_case(label, known)) return entry.encoding;
    }
  }
  return std::nullopt;
}

// Returns a view into `content_type`, empty when there is no charset. The first charset parameter
// decides, even if its value is empty.
std::string_view charset_parameter(std::string_view content_type) {
  constexpr auto npos = std::string_view::npos;
  // Each round starts at the ';' before a parameter.
  std::size_t i = content_type.find(';');
  while (i != npos) {
    // Stepping past the ';' here is what moves the loop on, as each way back to the top leaves `i`
    // on the next ';' or at npos.
    const std::size_t name_start = ++i;
    while (i < content_type.size() && content_type[i] != '=' && content_type[i] != ';') ++i;
    const std::string_view name = trim_ascii_space(content_type.substr(name_start, i - name_start));
    if (i >= content_type.size()) break;
    // A parameter without '=' is skipped, and `i` already stands on the ';' that starts the next.
    if (content_type[i] == ';') continue;
    ++i;
    while (i < content_type.size() && is_ascii_space(content_type[i])) ++i;
    std::string_view value;
    if (i < content_type.size() && content_type[i] == '"') {
      const std::size_t value_start = ++i;
      while (i < content_type.size() && content_type[i] != '"') ++i;
      value = content_type.substr(value_start, i - value_start);
      // The search starts at the closing quote, so a ';' inside the quotes does not end the
      // parameter. If the quote is never closed, the value runs to the end, the search gives npos
      // and this is the last round.
      i = content_type.find(';', i);
    } else {
      const std::size_t value_start = i;
      i = content_type.find(';', i);
      // For the last parameter `i` is npos, so the length is taken from the end of the text
      // instead.
      value = trim_ascii_space(
          content_type.substr(value_start, (i == npos ? content_type.size() : i) - value_start));
    }
    if (equals_ignoring_ascii_case(name, "charset")) return value;
  }
  return {};
}

// `encoding` must be a canonical name as encoding_for_label returns it, not a raw label. Only the
// UTF-8 paths heed `repair`; the other decoders build new text that is already well-formed.
std::string decode_text(std::string bytes, std::string_view encoding, Utf8Repair repair) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  // A byte order mark outranks the given encoding and is left out of the result. FE FF marks
  // big-endian UTF-16 and FF FE little-endian.
  if (bytes.size() >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
    bytes.erase(0, 3);
    return decode_utf8(std::move(bytes), repair);
  }
  if (bytes.size() >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    return decode_utf16(std::string_view(bytes).substr(2), true);
  }
  if (bytes.size() >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    return decode_utf16(std::string_view(bytes).substr(2), false);
  }
  if (encoding == "UTF-8") return decode_utf8(std::move(bytes), repair);
  if (encoding == "windows-1252") return decode_single_byte(bytes, kWindows1252);
  if (encoding == "ISO-8859-16") return decode_single_byte(bytes, kIso8859_16);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
  // The replacement encoding stands for encodings that are unsafe to decode.
  if (encoding == "replacement")
    return bytes.empty() ? std::string() : std::string(kReplacementCharacter);
  // Names not handled above are left to ICU; one that it has no converter for is read as UTF-8.
  if (const char* converter = icu_converter(encoding))
    return decode_with_icu(std::move(bytes), converter);
  return decode_utf8(std::move(bytes), repair);
}

// Returns a view into `bytes`, empty when there is no complete declaration or it names no
// encoding. It compares bytes as ASCII, so a declaration written in UTF-16 is not found.
std::string_view declared_xml_encoding(std::string_view bytes) {
  constexpr auto npos = std::string_view::npos;
  // The declaration opens the document; some feeds put white space first.
  std::size_t start = 0;
  while (start < bytes.size() && start < 64 && is_ascii_space(bytes[start])) ++start;
  if (bytes.substr(start, 5) != "<?xml") return {};
  // The limit keeps a declaration that is never closed from causing a search through the whole
  // body.
  const std::size_t close = bytes.substr(0, start + 1024).find("?>", start);
  if (close == npos) return {};
  const std::string_view declaration = bytes.substr(start, close - start);
  std::size_t at = declaration.find("encoding");
  if (at == npos) return {};
  // The length of "encoding". White space is allowed on both sides of the '=' that must follow.
  at += 8;
  while (at < declaration.size() && is_ascii_space(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && is_ascii_space(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  // The value ends at the same kind of quote that opened it: encoding='ISO-8859-1' gives
  // ISO-8859-1, and a missing closing quote gives nothing.
  const char quote = declaration[at++];
  const std::size_t end = declaration.find(quote, at);
  return end == npos ? std::string_view() : declaration.substr(at, end - at);
}

std::string decode_body(std::string bytes, std::string_view content_type, Utf8Repair repair) {
  // A charset the label table does not know counts as none, so the document's own declaration
  // still gets its chance.
  auto encoding = encoding_for_label(charset_parameter(content_type));
  if (!encoding) {
    // Without a charset from the server, an XML document's own declaration
    // names its encoding; decoding a Latin-1 feed as UTF-8 would garble every
    // accented letter. A UTF-16 label cannot be true of a declaration that
    // reads as ASCII, so it is not believed.
    encoding = encoding_for_label(declared_xml_encoding(bytes));
    if (encoding &&
        (*encoding == "UTF-16LE" || *encoding == "UTF-16BE" || *encoding == "replacement")) {
      encoding.reset();
    }
  }
  // The encoding name is a view of a literal in the label table and not of `bytes`, so it stays
  // valid when `bytes` is moved away.
  return decode_text(std::move(bytes), encoding ? *encoding : "UTF-8", repair);
}

}  // namespace quorvel::feeds
