#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "assistant/charset_conversion.hpp"
#include "common/text.hpp"
#include "common/text_windows.hpp"

namespace velune {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// UTF-16 is decoded here: the code-page API has no lossy mode for it. A lone surrogate or an odd
// last byte becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::wstring units;
  units.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<wchar_t>(big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0));
  }
  if (bytes.size() % 2 != 0) units += kReplacement;
  return wide_to_utf8(units);
}

// The Windows code page for an iconv charset name; 0 when there is none here.
UINT code_page_of(std::string charset) {
  std::transform(charset.begin(), charset.end(), charset.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  static constexpr std::array<std::pair<std::string_view, UINT>, 14> kNames{{
      {"gbk", 936},
      {"big5", 950},
      {"shift_jis", 932},
      {"shift-jis", 932},
      {"sjis", 932},
      {"windows-31j", 932},
      {"cp932", 932},
      {"euc-kr", 949},
      {"cp949", 949},
      {"koi8-r", 20866},
      {"koi8-u", 21866},
      {"iso-8859-13", 28603},
      {"iso-8859-15", 28605},
      {"tis-620", 874},
  }};
  for (const auto& [name, page] : kNames) {
    if (charset == name) return page;
  }
  // windows-1250 .. windows-1258 and iso-8859-1 .. iso-8859-9 by their number.
  if (charset.size() == 12 && charset.starts_with("windows-125") && charset[11] >= '0' &&
      charset[11] <= '8') {
    return static_cast<UINT>(1250 + (charset[11] - '0'));
  }
  if (charset.size() == 10 && charset.starts_with("iso-8859-") && charset[9] >= '1' &&
      charset[9] <= '9') {
    return static_cast<UINT>(28590 + (charset[9] - '0'));
  }
  return 0;
}

bool is_windows_code_page(UINT page) {
  return page >= 1250 && page <= 1258;
}

// One character of `page` at the start of `bytes`: its UTF-16 units, or nothing when those bytes
// do not decode. `length` is how many bytes it took.
std::optional<std::wstring> decode_one(UINT page, std::string_view bytes, std::size_t& length) {
  length = IsDBCSLeadByteEx(page, static_cast<BYTE>(bytes[0])) ? 2 : 1;
  if (length > bytes.size()) return std::nullopt;
  wchar_t wide[4] = {};
  const int got = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(length), wide, 4);
  if (got <= 0) return std::nullopt;
  // The windows-125x pages pass their unassigned bytes through as C1 controls, which iconv, and
  // so the Linux build, refuses.
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (is_windows_code_page(page) && byte >= 0x80 && wide[0] >= 0x80 && wide[0] <= 0x9F) {
    return std::nullopt;
  }
  return std::wstring(wide, static_cast<std::size_t>(got));
}

std::string decode_code_page(std::string_view bytes, UINT page) {
  std::string out;
  out.reserve(bytes.size());
  std::wstring units;
  while (!bytes.empty()) {
    std::size_t length = 1;
    if (const auto wide = decode_one(page, bytes, length)) {
      units += *wide;
      bytes.remove_prefix(length);
      continue;
    }
    units += kReplacement;  // drop one byte and go on, as iconv's users do
    bytes.remove_prefix(1);
  }
  return wide_to_utf8(units);
}

}  // namespace

std::optional<std::string> convert_lossy(std::string_view bytes, const std::string& charset) {
  if (charset == "UTF-16LE" || charset == "utf-16le") return decode_utf16(bytes, false);
  if (charset == "UTF-16BE" || charset == "utf-16be") return decode_utf16(bytes, true);
  if (charset == "WINDOWS-1252") return decode_code_page(bytes, 1252);
  if (charset == "GBK") return decode_code_page(bytes, 936);
  const UINT page = code_page_of(charset);
  if (page == 0 || !IsValidCodePage(page)) return std::nullopt;
  return decode_code_page(bytes, page);
}

}  // namespace velune
