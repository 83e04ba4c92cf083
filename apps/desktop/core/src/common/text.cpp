#include "common/text.hpp"

#include <algorithm>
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

namespace {

// Unicode's White_Space property, which no C++ library call answers for all of it.
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence of `length` bytes at `p`.
char32_t decode_at(const char* p, int length) {
  const auto byte = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3Fu);
  return c;
}

}  // namespace

std::string trim(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  const std::string_view all(valid);
  std::size_t begin = all.size();
  std::size_t end = 0;  // just past the last character that is not white space
  for (std::size_t i = 0; i < all.size();) {
    const int length = next_sequence(all.substr(i));
    const std::size_t next = i + static_cast<std::size_t>(length);
    if (!is_white_space(decode_at(all.data() + i, length))) {
      begin = std::min(begin, i);
      end = next;
    }
    i = next;
  }
  return begin < end ? std::string(all.substr(begin, end - begin)) : std::string();
}

std::string os_error_text(int error_number) {
  // errno values: the generic category (Windows' system category words its own error codes).
  return std::generic_category().message(error_number);
}

Error os_error(int error_number, ErrorKind otherwise) {
  ErrorKind kind = otherwise;
  if (error_number == ENOENT || error_number == ENOTDIR) kind = ErrorKind::not_found;
  if (error_number == EINVAL) kind = ErrorKind::invalid_argument;
  return make_error(kind, os_error_text(error_number));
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
      // Hold the tail back only if it could still become a valid character: a valid lead
      // whose sequence is ill-formed only for lack of bytes.
      const bool valid_lead = byte >= 0xC2 && byte <= 0xF4;
      const int length = next_sequence(bytes.substr(n - back));
      if (valid_lead && -length == static_cast<int>(back)) return n - back;
    }
    return n;
  }
  return n;
}

}  // namespace velune
