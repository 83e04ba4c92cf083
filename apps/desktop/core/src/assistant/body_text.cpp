/*
 * Turns a response body into UTF-8 text by choosing one decoder. A byte-order mark decides first,
 * then the charset parameter of the content type, and UTF-8 with replacement is the fallback. A
 * charset label is lower-cased when it is extracted, then checked for plain characters and mapped
 * to the name the converter should get, so the label tables rely on lower-case input.
 */
#include "assistant/body_text.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "assistant/charset_conversion.hpp"
#include "common/text.hpp"

namespace velune {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Labels that web content uses for a different encoding than iconv's own reading of the name.
std::string iconv_name(const std::string& label) {
  // Windows-1252 gives printable characters to most of 0x80 to 0x9F, where ISO-8859-1 has control
  // codes: byte 0x93 becomes a curly quote.
  static constexpr std::array<std::string_view, 12> kWindows1252{
      "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",       "us-ascii",
      "ascii",      "cp819",     "ibm819",     "cp1252", "x-cp1252", "ansi_x3.4-1968"};
  static constexpr std::array<std::string_view, 7> kGbk{
      "gb2312", "gb_2312", "gb_2312-80", "csgb2312", "chinese", "x-gbk", "cp936"};
  if (std::find(kWindows1252.begin(), kWindows1252.end(), label) != kWindows1252.end()) {
    return "WINDOWS-1252";
  }
  if (std::find(kGbk.begin(), kGbk.end(), label) != kGbk.end()) return "GBK";
  // The byte order is spelled out because a body with a mark never gets this far; decode_body_text
  // handles both marks first.
  if (label == "utf-16" || label == "unicode" || label == "ucs-2") return "UTF-16LE";
  return label;
}

bool is_utf8_label(const std::string& label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Only plain names reach iconv.
bool is_plain_label(const std::string& label) {
  // Leaving out "/" keeps iconv suffixes such as "//TRANSLIT" out of the name, and a NUL cannot
  // cut it short.
  return label.size() <= 40 && std::all_of(label.begin(), label.end(), [](unsigned char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-' || c == '_' || c == '.' || c == ':';
         });
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  // Each round looks at the text between two semicolons, starting after the media type. With
  // "text/html; Charset=\"GBK\"" the parameter name matches without regard to case, the quotes are
  // dropped and "gbk" is returned. The first charset parameter wins, even with an empty value.
  while (start != std::string_view::npos) {
    const std::size_t end = content_type.find(';', start + 1);
    const std::string_view param = content_type.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    const std::size_t equals = param.find('=');
    if (equals != std::string_view::npos &&
        lower_ascii(trim_ascii(param.substr(0, equals))) == "charset") {
      std::string_view value = trim_ascii(param.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return lower_ascii(trim_ascii(value));
    }
    start = end;
  }
  return {};
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  std::optional<std::string> text;
  if (body.starts_with("\xEF\xBB\xBF")) return lossy_utf8(body.substr(3));
  if (body.starts_with("\xFF\xFE")) {
    text = convert_lossy(body.substr(2), "UTF-16LE");
  } else if (body.starts_with("\xFE\xFF")) {
    text = convert_lossy(body.substr(2), "UTF-16BE");
  } else if (const std::string label = content_type_charset(content_type);
             !is_utf8_label(label) && is_plain_label(label)) {
    text = convert_lossy(body, iconv_name(label));
  }
  // No text here means a UTF-8 or missing label, a label that is not plain, or a charset the
  // converter does not know.
  return text ? std::move(*text) : lossy_utf8(body);
}

}  // namespace velune
