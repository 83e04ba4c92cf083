#include "assistant/body_text.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "common/text.hpp"

namespace velune {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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
  static constexpr std::array<std::string_view, 12> kWindows1252{
      "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",       "us-ascii",
      "ascii",      "cp819",     "ibm819",     "cp1252", "x-cp1252", "ansi_x3.4-1968"};
  static constexpr std::array<std::string_view, 7> kGbk{
      "gb2312", "gb_2312", "gb_2312-80", "csgb2312", "chinese", "x-gbk", "cp936"};
  if (std::find(kWindows1252.begin(), kWindows1252.end(), label) != kWindows1252.end()) {
    return "WINDOWS-1252";
  }
  if (std::find(kGbk.begin(), kGbk.end(), label) != kGbk.end()) return "GBK";
  if (label == "utf-16" || label == "unicode" || label == "ucs-2") return "UTF-16LE";
  return label;
}

bool is_utf8_label(const std::string& label) {
  return label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8";
}

// Only plain names reach iconv.
bool is_plain_label(const std::string& label) {
  return label.size() <= 40 && std::all_of(label.begin(), label.end(), [](unsigned char c) {
           return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
         });
}

// Converts with iconv, replacing every byte it cannot decode; nothing when the charset is
// unknown to it.
std::optional<std::string> convert_lossy(std::string_view bytes, const std::string& charset) {
  GIConv converter = g_iconv_open("UTF-8", charset.c_str());
  if (converter == reinterpret_cast<GIConv>(-1)) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  auto* in = const_cast<char*>(bytes.data());
  gsize in_left = bytes.size();
  bool flushing = false;
  while (true) {
    char* next = buffer.data();
    gsize out_left = buffer.size();
    const gsize converted = flushing ? g_iconv(converter, nullptr, nullptr, &next, &out_left)
                                     : g_iconv(converter, &in, &in_left, &next, &out_left);
    const int error = errno;
    out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
    if (converted == static_cast<gsize>(-1) && error == E2BIG) continue;
    if (converted == static_cast<gsize>(-1) && !flushing) {
      out += kReplacement;  // an invalid or truncated sequence: drop one byte and go on
      ++in;
      --in_left;
      g_iconv(converter, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (flushing) break;
    if (in_left == 0) flushing = true;
  }
  g_iconv_close(converter);
  return out;
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  std::size_t start = content_type.find(';');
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
  return text ? std::move(*text) : lossy_utf8(body);
}

}  // namespace velune
