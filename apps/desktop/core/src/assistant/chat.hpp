#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/http.hpp"

namespace velune {

// One earlier message of the conversation: role "user" or "assistant".
struct ChatTurn {
  std::string role;
  std::string content;
};

// What of the conversation goes with a question: at most this many earlier messages, and at
// most this many bytes of their text; the oldest go first.
inline constexpr std::size_t kHistoryTurns = 20;
inline constexpr std::size_t kHistoryBytes = 32u << 10;

// The endpoint for a base URL: every trailing "/" removed, then "/chat/completions" after a
// URL that ends in "/v1", "/v1/chat/completions" after any other.
std::string chat_completions_url(std::string_view api_url);

// The fixed system prompt; in mode "agent" followed by the workspace directory, its listing
// (depth 2, nothing inside the key directory) and the configuration summary. Built anew for
// every question, so it is never repeated in the conversation.
std::string build_system_prompt(const std::string& mode);

// The earlier turns within the bounds above, newest kept, in their order; a history never
// starts with a reply whose question was dropped.
std::vector<ChatTurn> bounded_history(std::span<const ChatTurn> history);

// The request body: compact JSON, members sorted at every level, temperature 0.2; the system
// prompt first, then the turns as given, then the question; "stream": true when asked for.
std::string chat_request_body(const std::string& prompt, const std::string& message,
                              const std::string& model, std::span<const ChatTurn> history = {},
                              bool stream = false);

// The reply text of a chat-completions response, or the error text it calls for.
Result<std::string> chat_reply(const platform::HttpResponse& response);

// How the question travels. A server that stops sending anything for `stall_limit` ends the
// chat, and so does one that is still not done after `overall_limit` (a server that drips a
// byte now and then would otherwise hold a chat worker for good).
struct ChatTransport {
  std::chrono::milliseconds stall_limit = std::chrono::seconds(120);
  std::chrono::milliseconds overall_limit = std::chrono::minutes(5);
};

// The error of a chat that reached `limit`.
std::string overall_limit_text(std::chrono::milliseconds limit);

struct ChatQuestion {
  std::string message;
  std::string mode;
  std::vector<ChatTurn> history;  // earlier turns, oldest first; bounded again here
  // The page's id for the request: stop_assistant_chat names it.
  std::optional<std::string> request;
};

// Receives the reply's text piece by piece as it streams in.
using ChatPieces = std::function<void(std::string_view delta)>;

// One question to the active profile's chat-completions endpoint; the whole reply text. The
// reply is asked for as a stream, and its pieces go to `pieces` as they come; an endpoint that
// answers in one piece, or refuses the stream flag (400, 422 or 501, then asked once more
// without it), works too. Redirects are not followed: the prompt (workspace, file list,
// configuration) goes to the configured endpoint or nowhere, and a redirect answers an error
// naming its status and target.
Result<std::string> assistant_chat(const ChatQuestion& question, const ChatPieces& pieces,
                                   const ChatTransport& transport = {});
Result<std::string> assistant_chat(const std::string& message, const std::string& mode,
                                   const ChatTransport& transport = {});

// Ends the chat with this request id at once (no more bytes are read, its worker is free); one
// that has not started yet ends as it starts. Its call fails with "助手请求已停止".
void stop_assistant_chat(const std::string& request);

}  // namespace velune
