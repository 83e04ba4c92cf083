/*
 * Maps each command name to the kind of thread it runs on and a function that decodes its
 * arguments, calls the implementation and wraps the outcome as JSON. Argument errors return before
 * the implementation is called, so a refused call has no effect. The table is constant and lives
 * as long as the program, so pointers and spans into it can be kept and used from several threads.
 * Mutable state reaches a command through the context or through the functions it calls.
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
#include "terminal/ghostty.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace {

// Success values: null for nothing, a string for text, the record, or the list.
CommandResult done(const Status& status) {
  // Status carries no value, so success becomes JSON null and only the error text is passed on.
  if (!status) return make_error(status.error());
  return ordered_json(nullptr);
}

CommandResult text_result(Result<std::string> result) {
  if (!result) return std::move(result).take_error();
  return ordered_json(std::move(result).value());
}

// Works for a record type that has a to_json overload returning something CommandResult can be
// built from.
template <class Record>
CommandResult record_result(Result<Record> result) {
  if (!result) return std::move(result).take_error();
  return to_json(result.value());
}

// Declares var as a reference to the decoded value, or returns the error from the enclosing
// lambda. It expands to several statements, so it cannot be the unbraced body of an if. The value
// lives in var_arg, which stays in scope for the rest of the lambda.
#define VELUNE_TRY_ARG(var, expr)                           \
  auto var##_arg = (expr);                                  \
  if (!var##_arg) return std::move(var##_arg).take_error(); \
  auto& var = var##_arg.value()

// Names that are needed twice, as the table key and in argument errors, are constants so that the
// two cannot differ.
constexpr std::string_view kSpawnTerminal = "spawn_velune_terminal";
constexpr std::string_view kWriteTerminal = "write_velune_terminal";
constexpr std::string_view kSpawnGhostty = "spawn_velune_ghostty";
constexpr std::string_view kUpdatePermissions = "update_permissions";
constexpr std::string_view kUpdateBrowser = "update_browser_enabled";
constexpr std::string_view kSaveProfile = "save_assistant_profile";
constexpr std::string_view kChat = "assistant_chat";
constexpr std::string_view kListFiles = "list_workspace_files";
constexpr std::string_view kSetCwd = "set_workspace_cwd";

// The size must match the number of entries. A larger number would still compile and leave
// trailing entries with an empty name and a null run pointer. Lambdas with returns of different
// types, such as an error and a JSON value, need the explicit CommandResult return type. They
// capture nothing, which lets them convert to the plain function pointer in CommandSpec.
const std::array<CommandSpec, 19> kCommands{{
    {"get_velune_info", Execution::command_thread,
     [](CommandContext& c, const json&) -> CommandResult {
       return to_json(get_velune_info(c.app));
     }},
    {"run_velune_doctor", Execution::command_thread,
     [](CommandContext& c, const json&) { return text_result(run_velune_doctor(c.app)); }},
    {"run_velune_repair", Execution::command_thread,
     [](CommandContext& c, const json&) { return text_result(run_velune_repair(c.app)); }},
    {"run_velune_update", Execution::command_thread,
     [](CommandContext& c, const json&) { return text_result(run_velune_update(c.app)); }},
    {"check_desk_update", Execution::command_thread,
     [](CommandContext&, const json&) { return record_result(check_desk_update()); }},
    {"read_config_summary", Execution::command_thread,
     [](CommandContext&, const json&) -> CommandResult {
       return ordered_json(read_config_summary());
     }},
    {kUpdatePermissions, Execution::command_thread,
     [](CommandContext&, const json& a) -> CommandResult {
       VELUNE_TRY_ARG(mode, args::text(a, "mode", kUpdatePermissions));
       return done(update_permissions(mode));
     }},
    {kUpdateBrowser, Execution::command_thread,
     [](CommandContext&, const json& a) -> CommandResult {
       VELUNE_TRY_ARG(enabled, args::boolean(a, "enabled", kUpdateBrowser));
       return done(update_browser_enabled(enabled));
     }},
    {kSpawnTerminal, Execution::command_thread,
     [](CommandContext& c, const json& a) -> CommandResult {
       // A missing or null cwd arrives as an empty optional and is passed on as such; a value of
       // another type is refused before anything is started.
       VELUNE_TRY_ARG(cwd, args::optional_text(a, "cwd", kSpawnTerminal));
       auto started = spawn_velune_terminal(c.app, c.terminal, cwd);
       if (!started) return std::move(started).take_error();
       return ordered_json(started.value());
     }},
    {kWriteTerminal, Execution::command_thread,
     [](CommandContext& c, const json& a) -> CommandResult {
       VELUNE_TRY_ARG(data, args::text(a, "data", kWriteTerminal));
       return done(write_velune_terminal(c.terminal, data));
     }},
    {"stop_velune_terminal", Execution::command_thread,
     [](CommandContext& c, const json&) { return done(stop_velune_terminal(c.terminal)); }},
    {"get_ghostty_info", Execution::command_thread,
     [](CommandContext&, const json&) -> CommandResult { return to_json(get_ghostty_info()); }},
    {kSpawnGhostty, Execution::command_thread,
     [](CommandContext& c, const json& a) -> CommandResult {
       VELUNE_TRY_ARG(cwd, args::optional_text(a, "cwd", kSpawnGhostty));
       return done(spawn_velune_ghostty(c.app, cwd));
     }},
    {"get_assistant_profiles", Execution::command_thread,
     [](CommandContext&, const json&) -> CommandResult {
       // Starts as an explicit array so that having no profiles gives [] and not null.
       ordered_json list = ordered_json::array();
       for (const auto& profile : get_assistant_profiles()) list.push_back(to_json(profile));
       return list;
     }},
    {kSaveProfile, Execution::command_thread,
     [](CommandContext&, const json& a) -> CommandResult {
       VELUNE_TRY_ARG(profile, args::profile(a, "profile", kSaveProfile));
       return record_result(save_assistant_profile(profile));
     }},
    {kChat, Execution::worker,
     [](CommandContext&, const json& a) -> CommandResult {
       // Message is decoded before mode, so when both are bad the error names message. This entry
       // is marked for the worker pool, so it can run at the same time as a command on the command
       // thread and must not rely on being serialized with it.
       VELUNE_TRY_ARG(message, args::text(a, "message", kChat));
       VELUNE_TRY_ARG(mode, args::text(a, "mode", kChat));
       return text_result(assistant_chat(message, mode));
     }},
    {kListFiles, Execution::command_thread,
     [](CommandContext&, const json& a) -> CommandResult {
       // An omitted depth stays an empty optional, so the choice of a default is left to
       // list_workspace_files.
       VELUNE_TRY_ARG(depth, args::optional_u32(a, "depth", kListFiles));
       auto listing = list_workspace_files(depth);
       if (!listing) return std::move(listing).take_error();
       return ordered_json(listing.value());
     }},
    {"get_workspace_cwd", Execution::command_thread,
     [](CommandContext&, const json&) -> CommandResult {
       return ordered_json(resolve_workspace_cwd());
     }},
    {kSetCwd, Execution::command_thread,
     [](CommandContext&, const json& a) -> CommandResult {
       VELUNE_TRY_ARG(cwd, args::text(a, "cwd", kSetCwd));
       return done(set_workspace_cwd(cwd));
     }},
}};

#undef VELUNE_TRY_ARG

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

// Scans linearly and returns null for an unknown name. The pointer refers to the constant table,
// so a queued job may hold it.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Exceptions from the command pass through to the caller; run_command_safely is the variant that
// turns them into errors.
CommandResult call_command(CommandContext& context, std::string_view name, const json& args) {
  const CommandSpec* command = find_command(name);
  if (!command) return make_error(args::not_found_text(name));
  return command->run(context, args);
}

}  // namespace velune
