#include <cstdlib>

#include "common/env.hpp"
#include "common/text_windows.hpp"

namespace velune {

// The wide environment holds what the narrow one would squeeze into the ANSI code page.
std::optional<std::string> env_text(const char* name) {
  const wchar_t* value = _wgetenv(utf8_to_wide(name).c_str());
  if (!value) return std::nullopt;
  return wide_to_utf8(value);
}

}  // namespace velune
