/*
 * Maps the mode words to session devices and back, and keeps the chosen word in a JSON file.
 * Reading and saving both test the word with terminal_device_named(), so an unknown one is neither
 * stored nor returned.
 */
#include "terminal/terminal_mode.hpp"

#include <filesystem>

#include "common/json_file.hpp"
#include "platform/app_dirs.hpp"

namespace velune {

namespace {

std::filesystem::path terminal_mode_file() {
  return desk_data_dir() / "terminal.json";
}

}  // namespace

std::optional<platform::SessionDevice> terminal_device_named(std::string_view mode) {
  if (mode == kTerminalModePty) return platform::SessionDevice::terminal;
  if (mode == kTerminalModePipes) return platform::SessionDevice::pipes;
  return std::nullopt;
}

std::string_view terminal_mode_name(platform::SessionDevice device) {
  return device == platform::SessionDevice::terminal ? kTerminalModePty : kTerminalModePipes;
}

std::string unknown_terminal_mode_text(std::string_view mode) {
  return "未知的终端模式：" + std::string(mode) + "（可选 pty 或 pipes）";
}

std::string read_terminal_mode() {
  std::optional<json> document;
  if (check_desk_data_dir(false)) document = read_json_file(terminal_mode_file());
  if (const json* mode = json_at(document, {"mode"}); mode && mode->is_string()) {
    // A stored word such as "tty" fails this test and ends at the "pty" default, as a value that
    // is not a string does.
    if (terminal_device_named(mode->get<std::string>())) return mode->get<std::string>();
  }
  return std::string(kTerminalModePty);
}

Status save_terminal_mode(const std::string& mode) {
  // Tested before the directory check, so a refused mode leaves the disk untouched.
  if (!terminal_device_named(mode)) return make_error(unknown_terminal_mode_text(mode));
  if (auto checked = check_desk_data_dir(true); !checked) return checked;
  return write_json_file(terminal_mode_file(), json{{"mode", mode}});
}

}  // namespace velune
