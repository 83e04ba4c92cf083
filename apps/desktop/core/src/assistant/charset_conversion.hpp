#pragma once
// Conversion of a named charset to UTF-8: iconv (through GLib) on Linux, the system's code
// pages on Windows.

#include <optional>
#include <string>
#include <string_view>

namespace velune {

// `bytes` in `charset` (an iconv name such as "GBK", "WINDOWS-1252", "UTF-16LE") as UTF-8,
// every byte that does not decode replaced by U+FFFD; nothing when the charset is unknown here.
std::optional<std::string> convert_lossy(std::string_view bytes, const std::string& charset);

}  // namespace velune
