#include "common/text.hpp"

#include <glib.h>

#include <cstring>
#include <system_error>

namespace velune {

std::string lossy_utf8(std::string_view bytes) {
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) {
    return std::string(bytes);
  }
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

namespace {

bool is_white_space(gunichar c) {
  // Unicode White_Space: g_unichar_isspace misses VT and NEL.
  return c == 0x0B || c == 0x85 || g_unichar_isspace(c);
}

}  // namespace

std::string trim(std::string_view text) {
  std::string valid = lossy_utf8(text);
  const char* begin = valid.c_str();
  const char* end = begin + valid.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_prev_char(end);
    if (!is_white_space(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number);
}

std::size_t utf8_complete_prefix(std::string_view bytes) {
  const std::size_t n = bytes.size();
  // Look back at most three bytes for the lead byte of a sequence that is cut short.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[n - back]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte: keep looking for the lead
    std::size_t need = 0;
    if ((byte & 0xE0) == 0xC0) need = 2;
    else if ((byte & 0xF0) == 0xE0) need = 3;
    else if ((byte & 0xF8) == 0xF0) need = 4;
    if (need > back) {
      // Hold the tail back only if it could still become a valid character.
      const char* start = bytes.data() + (n - back);
      gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(back));
      if (c == static_cast<gunichar>(-2)) return n - back;
    }
    return n;
  }
  return n;
}

}  // namespace velune
