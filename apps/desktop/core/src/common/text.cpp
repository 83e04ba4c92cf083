#include "common/text.hpp"

#include <glib.h>

#include <cstring>
#include <system_error>

namespace velune {

namespace {

// Length of the well-formed sequence at the start of `bytes`, or the negated length of its
// maximal ill-formed subpart (at least one byte), as Unicode's "best practice" counts it.
int next_sequence(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  int need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    need = 1;
  else if (lead >= 0xE0 && lead <= 0xEF)
    need = 2;
  else if (lead >= 0xF0 && lead <= 0xF4)
    need = 3;
  else
    return -1;
  if (lead == 0xE0)
    low = 0xA0;
  else if (lead == 0xED)
    high = 0x9F;
  else if (lead == 0xF0)
    low = 0x90;
  else if (lead == 0xF4)
    high = 0x8F;
  for (int i = 1; i <= need; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index >= bytes.size() || at(index) < low || at(index) > high) return -i;
    low = 0x80;
    high = 0xBF;
  }
  return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the well-formed bytes not yet copied
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int length = next_sequence(bytes.substr(i));
    if (length > 0) {
      i += static_cast<std::size_t>(length);
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    i += static_cast<std::size_t>(-length);
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const int length = next_sequence(bytes);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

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
    if ((byte & 0xE0) == 0xC0)
      need = 2;
    else if ((byte & 0xF0) == 0xE0)
      need = 3;
    else if ((byte & 0xF8) == 0xF0)
      need = 4;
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
