/*
 * Converts in one loop that refills a fixed 4096-byte buffer and appends each round to the result.
 * Once the input is used up, one more phase calls iconv without input, which writes out whatever
 * the converter still holds.
 */
#include <glib.h>

#include <array>
#include <cerrno>

#include "assistant/charset_conversion.hpp"

namespace velune {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// iconv replaces nothing itself: each byte it refuses becomes one U+FFFD here.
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
    // Saved at once, because the append below may allocate and change errno.
    const int error = errno;
    out.append(buffer.data(), static_cast<std::size_t>(next - buffer.data()));
    // Only the buffer was full: the input pointer has already moved past what was converted, so
    // the next round goes on from there.
    if (converted == static_cast<gsize>(-1) && error == E2BIG) continue;
    if (converted == static_cast<gsize>(-1) && !flushing) {
      out += kReplacement;  // an invalid or truncated sequence: drop one byte and go on
      ++in;
      --in_left;
      // Puts the converter back in its initial state, so the refused byte does not affect the next
      // ones.
      g_iconv(converter, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (flushing) break;
    if (in_left == 0) flushing = true;
  }
  g_iconv_close(converter);
  return out;
}

}  // namespace velune
