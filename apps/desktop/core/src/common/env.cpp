#include "common/env.hpp"

#include <cstdlib>

#include "common/text.hpp"

namespace velune {

#ifdef _WIN32
// The wide environment holds what the narrow one would squeeze into the ANSI code page.
std::optional<std::string> env_text(const char* name) {
  const wchar_t* value = _wgetenv(utf8_to_wide(name).c_str());
  if (!value) return std::nullopt;
  return wide_to_utf8(value);
}
#else
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}
#endif

}  // namespace velune
