#pragma once
// Which device the embedded session runs on, and the user's stored choice of it.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/session_process.hpp"

namespace velune {

inline constexpr std::string_view kTerminalModePty = "pty";
inline constexpr std::string_view kTerminalModePipes = "pipes";

// "pty" or "pipes"; nothing for any other text.
std::optional<platform::SessionDevice> terminal_device_named(std::string_view mode);
std::string_view terminal_mode_name(platform::SessionDevice device);

// The stored choice ("terminal.json" in the data directory); "pty" when none is stored or the
// file cannot be read.
std::string read_terminal_mode();

// Stores "pty" or "pipes" for the next start; any other text is refused in Chinese.
Status save_terminal_mode(const std::string& mode);

// The refusal of a mode that is neither "pty" nor "pipes".
std::string unknown_terminal_mode_text(std::string_view mode);

}  // namespace velune
