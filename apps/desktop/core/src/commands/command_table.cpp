/*
 * Turns a command name and its JSON arguments into a call of a typed handler, and the handler's
 * outcome back into a CommandResult. At compile time make_table gives each type in
 * cmd::AllCommands a row holding its name, its lane and its own instance of decode_and_run. That
 * instance decodes the arguments and lets overload resolution pick the handle function for them.
 * call_command looks a row up and runs it on the spot, while find_command hands out the row so
 * that a caller can run it on the thread its lane asks for. The table is constant; handlers reach
 * changing state through CommandContext or the functions they call.
 */
#include "commands/command_table.hpp"

#include <array>

#include "assistant/chat.hpp"
#include "assistant/profile_store.hpp"
#include "cli/desk_update.hpp"
#include "cli/info.hpp"
#include "cli/maintenance.hpp"
#include "cli/settings.hpp"
#include "commands/args.hpp"
#include "commands/command_list.hpp"
#include "commands/wording.hpp"
#include "terminal/ghostty.hpp"
#include "terminal/terminal_mode.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace {

// Every library below words its errors with the commands' wording, from before main() runs.
[[maybe_unused]] const bool kWordingInstalled = install_wording(command_wording);

// Success values: null for nothing, a string for text, the record, or the list.
CommandResult done(const Status& status) {
  // The kind travels with the text, so a caller can still tell not_found from other failures.
  if (!status) return make_error(status.error_kind(), status.error());
  return ordered_json(nullptr);
}

CommandResult text_result(Result<std::string> result) {
  if (!result) return std::move(result).take_error();
  return ordered_json(std::move(result).value());
}

// The to_json overload is chosen for each Record when the template is instantiated, so a new
// record type needs one before its handler compiles.
template <class Record>
CommandResult record_result(Result<Record> result) {
  if (!result) return std::move(result).take_error();
  return to_json(result.value());
}

namespace cmd = commands;

// One handler per command of commands.json, chosen by the command's argument record: a command
// without a handler, or a handler for a command that is not listed, does not compile.
CommandResult handle(CommandContext& c, const cmd::GetVeluneInfo::Args&) {
  return to_json(get_velune_info(c.app));
}
CommandResult handle(CommandContext& c, const cmd::RunVeluneDoctor::Args&) {
  return text_result(run_velune_doctor(c.app));
}
CommandResult handle(CommandContext& c, const cmd::RunVeluneRepair::Args&) {
  return text_result(run_velune_repair(c.app));
}
CommandResult handle(CommandContext& c, const cmd::RunVeluneUpdate::Args&) {
  return text_result(run_velune_update(c.app));
}
CommandResult handle(CommandContext&, const cmd::CheckDeskUpdate::Args&) {
  return record_result(check_desk_update());
}
CommandResult handle(CommandContext&, const cmd::ReadConfigSummary::Args&) {
  return ordered_json(read_config_summary());
}
CommandResult handle(CommandContext&, const cmd::GetCliSettings::Args&) {
  return to_json(read_cli_settings());
}
CommandResult handle(CommandContext&, const cmd::UpdatePermissions::Args& a) {
  return done(update_permissions(a.mode));
}
CommandResult handle(CommandContext&, const cmd::UpdateBrowserEnabled::Args& a) {
  return done(update_browser_enabled(a.enabled));
}
// Checks come before effects: an unknown mode returns before the terminal is resized, and a failed
// resize returns before anything is spawned. Keep this order, or a refused call could leave a
// session started.
CommandResult handle(CommandContext& c, const cmd::SpawnVeluneTerminal::Args& a) {
  TerminalStart start{a.cwd, std::nullopt, std::nullopt};
  if (a.mode) {
    // A missing mode leaves start.device empty and is no error; only a mode that was given and
    // names no device ends the call.
    start.device = terminal_device_named(*a.mode);
    if (!start.device) return make_error(unknown_terminal_mode_text(*a.mode));
  }
  // A size counts only as a pair: cols 120 without rows skips the resize and goes straight on to
  // the spawn.
  if (a.cols && a.rows) {
    if (auto sized = resize_velune_terminal(c.terminal, *a.cols, *a.rows); !sized) {
      return std::move(sized).take_error();
    }
  }
  auto started = spawn_velune_terminal(c.app, c.terminal, start);
  if (!started) return std::move(started).take_error();
  return ordered_json(started.value());
}
CommandResult handle(CommandContext& c, const cmd::WriteVeluneTerminal::Args& a) {
  return done(write_velune_terminal(c.terminal, a.data));
}
CommandResult handle(CommandContext& c, const cmd::StopVeluneTerminal::Args&) {
  return done(stop_velune_terminal(c.terminal));
}
CommandResult handle(CommandContext& c, const cmd::ResizeVeluneTerminal::Args& a) {
  return done(resize_velune_terminal(c.terminal, a.cols, a.rows));
}
CommandResult handle(CommandContext&, const cmd::GetVeluneTerminalMode::Args&) {
  return ordered_json(read_terminal_mode());
}
CommandResult handle(CommandContext&, const cmd::SetVeluneTerminalMode::Args& a) {
  return done(save_terminal_mode(a.mode));
}
CommandResult handle(CommandContext&, const cmd::GetGhosttyInfo::Args&) {
  return to_json(get_ghostty_info());
}
CommandResult handle(CommandContext& c, const cmd::SpawnVeluneGhostty::Args& a) {
  return done(spawn_velune_ghostty(c.app, a.cwd));
}
CommandResult handle(CommandContext&, const cmd::GetAssistantProfiles::Args&) {
  // Starting from an explicit array makes an empty profile list come out as []; a default
  // ordered_json would stay null.
  ordered_json list = ordered_json::array();
  for (const auto& profile : get_assistant_profiles()) list.push_back(to_json(profile));
  return list;
}
CommandResult handle(CommandContext&, const cmd::SaveAssistantProfile::Args& a) {
  return record_result(save_assistant_profile(a.profile));
}
// Pieces of a streamed reply, each tied to the page's request id.
constexpr std::string_view kChatPieceEvent = "assistant-chunk";

// The whole reply is this call's result whether or not it is streamed. Only a call with a request
// id gets a callback that emits pieces; without one, pieces stays as default-constructed.
CommandResult handle(CommandContext& c, const cmd::AssistantChat::Args& a) {
  ChatPieces pieces;
  if (a.request) {
    // The id is copied into the callback, while the event sink is held by reference and so must
    // outlive every use of it.
    pieces = [&events = c.app.events, id = *a.request](std::string_view delta) {
      ordered_json payload = ordered_json::object();
      payload["request"] = id;
      payload["delta"] = delta;
      events.emit(kChatPieceEvent, payload);
    };
  }
  return text_result(assistant_chat(ChatQuestion{a.message, a.mode, a.history, a.request}, pieces));
}
// Answers null without saying whether a chat with that id was running.
CommandResult handle(CommandContext&, const cmd::StopAssistantChat::Args& a) {
  stop_assistant_chat(a.request);
  return ordered_json(nullptr);
}
CommandResult handle(CommandContext&, const cmd::ListWorkspaceFiles::Args& a) {
  auto listing = list_workspace_files(a.depth);
  if (!listing) return std::move(listing).take_error();
  return ordered_json(listing.value());
}
CommandResult handle(CommandContext&, const cmd::GetWorkspaceCwd::Args&) {
  return ordered_json(resolve_workspace_cwd());
}
CommandResult handle(CommandContext&, const cmd::SetWorkspaceCwd::Args& a) {
  return done(set_workspace_cwd(a.cwd));
}
CommandResult handle(CommandContext& c, const cmd::ChooseWorkspaceDir::Args& a) {
  auto chosen = choose_workspace_dir(c.app, a.start);
  if (!chosen) return std::move(chosen).take_error();
  // Success without a folder is a third outcome beside a path and an error: the page gets null and
  // must expect it.
  if (!chosen.value()) return ordered_json(nullptr);
  return ordered_json(*chosen.value());
}

// Decodes the arguments (refusing the call on the first bad one), then runs the handler.
template <class Command>
CommandResult decode_and_run(CommandContext& context, const json& args) {
  auto decoded = Command::decode(args);
  if (!decoded) return std::move(decoded).take_error();
  // The handler borrows the decoded record, which dies when this function returns. Whatever a
  // handler keeps for longer it must copy.
  return handle(context, decoded.value());
}

// The parameter exists only to deduce the pack. A list of three commands gives an array of three
// rows in the same order, so the size never has to be kept by hand.
template <class... Command>
constexpr auto make_table(cmd::CommandList<Command...>) {
  return std::array<CommandSpec, sizeof...(Command)>{
      CommandSpec{Command::name, Command::lane, &decode_and_run<Command>}...};
}

// Being constexpr, the table needs no start-up code and lasts as long as the program, so spans
// over it and pointers to its rows stay valid, even inside queued jobs.
constexpr auto kCommands = make_table(cmd::AllCommands{});

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

std::span<const std::string_view> first_screen_queries() {
  return cmd::kFirstScreenQueries;
}

// Scans the rows from first to last and returns a pointer into kCommands, or null for an unknown
// name, which callers must check before use.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Pays no heed to the command's lane and lets a handler's exceptions through. run_command_safely
// is the variant that turns them into errors, and Dispatcher the one that keeps commands of a lane
// in order.
CommandResult call_command(CommandContext& context, std::string_view name, const json& args) {
  const CommandSpec* command = find_command(name);
  if (!command) return make_error(ErrorKind::not_found, args::not_found_text(name));
  return command->run(context, args);
}

}  // namespace velune
