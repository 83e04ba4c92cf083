#pragma once
// Decoding of the page's argument object, one function per argument kind. Errors name the
// key and the command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat.hpp"
#include "assistant/profile_types.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace velune::args {

std::string not_found_text(std::string_view command);

// Wipes, after a call, the arguments that carried a secret (every "apiKey" string, at any
// depth), so that no copy of a key outlives the call that saved it.
// True when there was one.
bool forget_secrets(json& args);

// Whether a request's text may carry a secret ("apiKey").
bool text_carries_secrets(std::string_view text);
std::string invalid_text(std::string_view command, std::string_view key, std::string_view reason);

Result<std::string> text(const json& args, std::string_view key, std::string_view command);
Result<std::optional<std::string>> optional_text(const json& args, std::string_view key,
                                                 std::string_view command);
Result<bool> boolean(const json& args, std::string_view key, std::string_view command);
Result<std::optional<std::uint32_t>> optional_u32(const json& args, std::string_view key,
                                                  std::string_view command);
Result<std::uint32_t> u32(const json& args, std::string_view key, std::string_view command);
// The earlier turns of a conversation: an array of {role: "user" | "assistant", content}; absent
// or null for none.
Result<std::vector<ChatTurn>> history(const json& args, std::string_view key,
                                      std::string_view command);
Result<SaveProfileInput> profile(const json& args, std::string_view key, std::string_view command);

}  // namespace velune::args
