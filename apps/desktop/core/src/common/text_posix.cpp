#include <glib.h>

#include "common/text.hpp"

namespace velune {

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::string path_string(const std::filesystem::path& path) {
  return path.native();
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

bool is_valid_utf8_fast(std::string_view bytes) {
  // GLib's check is the fast one but refuses NUL bytes, which are valid UTF-8.
  return g_utf8_validate_len(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) ||
         is_valid_utf8(bytes);
}

}  // namespace velune
