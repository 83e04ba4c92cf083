// The content type of an asset on Windows. The registry's answer depends on what the user has
// installed (a text editor may claim ".js" as "text/plain", which a module script refuses), so
// the types are fixed here: those the page's build produces.
#include <array>
#include <utility>

#include "shell/bridge/assets.hpp"

namespace velune::shell {

std::string guess_mime_type(std::string_view name, std::string_view /*bytes*/) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (name.ends_with(extension)) return std::string(type);
  }
  return mime_type_by_name(name);
}

}  // namespace velune::shell
