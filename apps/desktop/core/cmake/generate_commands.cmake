# Makes the command table's header and the page's command list from src/commands/commands.json.
#
#   cmake -DDESCRIPTION=<commands.json> -DCPP_OUT=<header> -DTS_OUT=<commands.ts>
#         [-DTS_CHECKED_IN=<page/src/api/commands.ts> -DSTAMP=<file>] -P generate_commands.cmake
#
# Writes each output only when its content changes. With TS_CHECKED_IN, compares the TypeScript
# made now with the checked-in file and fails when they differ (the page builds and tests from
# a checkout without CMake, so its copy is kept in the source tree).

cmake_minimum_required(VERSION 3.25)

foreach(required DESCRIPTION CPP_OUT TS_OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "generate_commands.cmake: ${required} is not set")
  endif()
endforeach()

file(READ ${DESCRIPTION} description)

# The reason goes out unwrapped, whatever the path's length, before the script stops.
function(fail text)
  message(NOTICE "${DESCRIPTION}: ${text}")
  message(FATAL_ERROR "the command list cannot be made from ${DESCRIPTION}")
endfunction()

# get_velune_info -> GetVeluneInfo
function(camel_case name out)
  string(REPLACE "_" ";" words "${name}")
  set(result "")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 head)
    string(SUBSTRING "${word}" 1 -1 tail)
    string(TOUPPER "${head}" head)
    string(APPEND result "${head}${tail}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Optional members: the value, or the default when the member is absent.
function(member_or json key default out)
  string(JSON value ERROR_VARIABLE missing GET "${json}" ${key})
  if(missing)
    set(value "${default}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Argument kinds: the C++ type, the decoder in commands/args.hpp, and the page's member.
set(kind_text_cpp "std::string")
set(kind_text_ts ": string")
set(kind_optional_text_cpp "std::optional<std::string>")
set(kind_optional_text_ts "?: string")
set(kind_boolean_cpp "bool")
set(kind_boolean_ts ": boolean")
set(kind_u32_cpp "std::uint32_t")
set(kind_u32_ts ": number")
set(kind_optional_u32_cpp "std::optional<std::uint32_t>")
set(kind_optional_u32_ts "?: number")
set(kind_profile_cpp "SaveProfileInput")
set(kind_profile_ts ": SaveProfileInput")
set(kind_history_cpp "std::vector<ChatTurn>")
set(kind_history_ts "?: ChatTurn[]")

string(JSON count ERROR_VARIABLE bad LENGTH "${description}" commands)
if(bad)
  fail("no list of commands: ${bad}")
endif()
if(count EQUAL 0)
  fail("the list of commands is empty")
endif()
math(EXPR last "${count} - 1")

set(names "")
set(first_screen "")
set(type_names "")
set(cpp_structs "")
set(cpp_list "")
set(ts_interface "")
foreach(i RANGE ${last})
  string(JSON command GET "${description}" commands ${i})
  string(JSON name ERROR_VARIABLE bad GET "${command}" name)
  if(bad OR NOT name MATCHES "^[a-z]+(_[a-z]+)*$")
    fail("command ${i}: the name \"${name}\" is not lower-case words joined by underscores")
  endif()
  if(name IN_LIST names)
    fail("${name} is listed twice")
  endif()
  list(APPEND names ${name})
  string(JSON result ERROR_VARIABLE bad GET "${command}" result)
  if(bad OR result STREQUAL "")
    fail("${name}: no result type")
  endif()
  string(JSON lane ERROR_VARIABLE bad GET "${command}" lane)
  if(bad OR NOT lane MATCHES "^(terminal|settings|profiles|workspace|cli|control|free|chat)$")
    fail("${name}: no lane, or an unknown one (\"${lane}\")")
  endif()
  member_or("${command}" firstScreen OFF on_first_screen)
  member_or("${command}" doc "" doc)
  string(JSON arg_count ERROR_VARIABLE bad LENGTH "${command}" args)
  if(bad)
    fail("${name}: no list of arguments")
  endif()
  if(on_first_screen)
    if(NOT arg_count EQUAL 0 OR lane STREQUAL "chat")
      fail("${name}: a first-screen query takes no arguments and is not the chat")
    endif()
    list(APPEND first_screen ${name})
  endif()
  string(REGEX MATCHALL "[A-Z][A-Za-z0-9]*" used "${result}")
  list(APPEND type_names ${used})

  camel_case(${name} type)
  set(fields "")
  set(decoding "")
  set(ts_args "")
  set(keys "")
  if(arg_count GREATER 0)
    math(EXPR last_arg "${arg_count} - 1")
    foreach(j RANGE ${last_arg})
      string(JSON key ERROR_VARIABLE bad GET "${command}" args ${j} key)
      if(bad OR NOT key MATCHES "^[a-z][A-Za-z0-9]*$")
        fail("${name}: argument ${j} has no camelCase key")
      endif()
      if(key IN_LIST keys)
        fail("${name}: the key ${key} is listed twice")
      endif()
      list(APPEND keys ${key})
      string(JSON kind ERROR_VARIABLE bad GET "${command}" args ${j} kind)
      if(bad OR NOT DEFINED kind_${kind}_cpp)
        fail("${name}: the argument ${key} has an unknown kind \"${kind}\"")
      endif()
      if(kind STREQUAL "profile")
        list(APPEND type_names SaveProfileInput)
      elseif(kind STREQUAL "history")
        list(APPEND type_names ChatTurn)
      endif()
      string(APPEND fields "\n    ${kind_${kind}_cpp} ${key};")
      string(APPEND decoding
        "    auto ${key}_arg = args::${kind}(a, \"${key}\", name);\n"
        "    if (!${key}_arg) return std::move(${key}_arg).take_error();\n"
        "    out.${key} = std::move(${key}_arg).value();\n")
      if(ts_args STREQUAL "")
        set(ts_args "{ ${key}${kind_${kind}_ts}")
      else()
        string(APPEND ts_args "; ${key}${kind_${kind}_ts}")
      endif()
    endforeach()
    string(APPEND ts_args " }")
    string(APPEND fields "\n  ")
    set(decode_parameter "const json& a")
  else()
    set(ts_args "Record<string, never>")
    set(decode_parameter "const json&")
  endif()

  if(NOT doc STREQUAL "")
    string(APPEND cpp_structs "// ${doc}\n")
    string(APPEND ts_interface "  /** ${doc} */\n")
  endif()
  string(APPEND cpp_structs
    "struct ${type} {\n"
    "  static constexpr std::string_view name = \"${name}\";\n"
    "  static constexpr Lane lane = Lane::${lane};\n"
    "  struct Args {${fields}};\n"
    "  static Result<Args> decode(${decode_parameter}) {\n"
    "    Args out;\n${decoding}    return out;\n"
    "  }\n"
    "};\n\n")
  if(cpp_list STREQUAL "")
    set(cpp_list "${type}")
  else()
    string(APPEND cpp_list ", ${type}")
  endif()
  string(APPEND ts_interface "  ${name}: [${ts_args}, ${result}];\n")
endforeach()

list(LENGTH first_screen first_screen_count)
set(cpp_first_screen "")
set(ts_first_screen "")
foreach(name IN LISTS first_screen)
  string(APPEND cpp_first_screen "\"${name}\", ")
  string(APPEND ts_first_screen "  '${name}',\n")
endforeach()
string(REGEX REPLACE ", $" "" cpp_first_screen "${cpp_first_screen}")
set(ts_names "")
foreach(name IN LISTS names)
  string(APPEND ts_names "  '${name}',\n")
endforeach()
list(REMOVE_DUPLICATES type_names)
list(SORT type_names)
string(REPLACE ";" ", " ts_imports "${type_names}")

set(cpp [=[
// Made by cmake/generate_commands.cmake from src/commands/commands.json: do not edit.
// One record per command: its name, where it runs, its arguments and their decoding, in the
// table's order; CommandList names them all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/profile_types.hpp"
#include "commands/args.hpp"
#include "commands/command_table.hpp"

namespace velune::commands {

template <class... Command>
struct CommandList {};

]=])
string(APPEND cpp "${cpp_structs}"
  "using AllCommands = CommandList<${cpp_list}>;\n\n"
  "// What the page's first screen asks for as it starts, all reads without arguments.\n"
  "inline constexpr std::array<std::string_view, ${first_screen_count}> kFirstScreenQueries{\n"
  "    ${cpp_first_screen}};\n\n"
  "}  // namespace velune::commands\n")

string(CONCAT ts "// Made by apps/desktop/core/cmake/generate_commands.cmake from\n"
  "// apps/desktop/core/src/commands/commands.json: do not edit. After a change there,\n"
  "// `cmake --build --preset dev --target command-client` rewrites this file.\n"
  "import type { ${ts_imports} } from './types';\n\n"
  "/** Every command with its argument object and its result. */\n"
  "export interface Commands {\n${ts_interface}}\n\n"
  "export type CommandName = keyof Commands;\n\n"
  "/** Every command, in the core's table order. */\n"
  "export const commandNames = [\n${ts_names}] as const satisfies readonly CommandName[];\n\n"
  "/** What the first screen asks for as it starts; the core runs these ahead of the page. */\n"
  "export const firstScreenQueries = [\n${ts_first_screen}] as const satisfies readonly CommandName[];\n")

function(write_if_changed path content)
  set(fresh "${path}.new")
  file(WRITE "${fresh}" "${content}")
  file(COPY_FILE "${fresh}" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${fresh}")
endfunction()

write_if_changed("${CPP_OUT}" "${cpp}")
write_if_changed("${TS_OUT}" "${ts}")

if(DEFINED TS_CHECKED_IN)
  file(READ "${TS_CHECKED_IN}" checked_in)
  if(NOT "${checked_in}" STREQUAL "${ts}")
    message(FATAL_ERROR
      "${TS_CHECKED_IN} does not match ${DESCRIPTION}.\n"
      "Rewrite it with: cmake --build --preset dev --target command-client")
  endif()
  if(DEFINED STAMP)
    file(TOUCH "${STAMP}")
  endif()
endif()
