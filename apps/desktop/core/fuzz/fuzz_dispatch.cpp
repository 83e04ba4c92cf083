// Command dispatch with arbitrary names and argument JSON, in a sandboxed environment: every
// call answers with a value or an error text and nothing crashes. The CLI is /bin/true, no
// Ghostty is on PATH and the registry is a closed loopback port, so nothing leaves the sandbox.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "common/json_document.hpp"

namespace {

struct Sandbox {
  velune::NullEventSink sink;
  velune::AppHandle app{sink, std::nullopt, std::nullopt};
  velune::TerminalState terminal;
  velune::CommandContext context{app, terminal};

  Sandbox() {
    std::string root = (std::filesystem::temp_directory_path() / "velune-fuzz-XXXXXX").string();
    if (!::mkdtemp(root.data())) std::abort();
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("VELUNE_CONFIG_DIR", root.c_str(), 1);
    ::setenv("VELUNE_BIN", "/bin/true", 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ::setenv("VELUNE_DESK_NPM_REGISTRY", "http://127.0.0.1:9", 1);
    ::unsetenv("VELUNE_DESK_DOWNLOAD_SERVER");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  if (size == 0) return 0;
  const auto table = velune::command_table();
  // The first byte picks a command of the table, or (past its end) a name made of the rest.
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string name;
  std::string args_text;
  if (data[0] < table.size()) {
    name = table[data[0]].name;
    args_text = rest;
  } else {
    const auto cut = rest.find('\n');
    name = rest.substr(0, cut);
    args_text = cut == std::string_view::npos ? "" : rest.substr(cut + 1);
  }
  // A saved profile could point the chat at any host: the chat is left to its own tests.
  if (name == "assistant_chat") return 0;
  // The bridge and desk-invoke refuse deeper arguments before they reach the table.
  if (velune::json_nesting_exceeds(args_text)) return 0;
  const velune::json args = velune::json::parse(args_text, nullptr, false);
  if (args.is_discarded()) return 0;
  const auto result = velune::run_command_safely(sandbox.context, name, args);
  if (!result.ok() && result.error().empty()) std::abort();
  if (name == "spawn_velune_terminal") (void)velune::stop_velune_terminal(sandbox.terminal);
  return 0;
}
