#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/http.hpp"

namespace velune {

// The endpoint for a base URL: every trailing "/" removed, then "/chat/completions" after a
// URL that ends in "/v1", "/v1/chat/completions" after any other.
std::string chat_completions_url(std::string_view api_url);

// The fixed system prompt; in mode "agent" followed by the workspace directory, its listing
// (depth 2) and the configuration summary.
std::string build_system_prompt(const std::string& mode);

// The request body: compact JSON, members sorted at every level, temperature 0.2.
std::string chat_request_body(const std::string& prompt, const std::string& message,
                              const std::string& model);

// The reply text of a chat-completions response, or the error text it calls for.
Result<std::string> chat_reply(const platform::HttpResponse& response);

// How the question travels. The chat has no overall time limit (a long answer may take
// minutes), but a server that stops sending anything for `stall_limit` ends it, so a silent
// server cannot hold a chat worker for good.
struct ChatTransport {
  std::chrono::milliseconds stall_limit = std::chrono::seconds(120);
};

// One question to the active profile's chat-completions endpoint; the reply text. Redirects
// are not followed: the prompt (workspace, file list, configuration) goes to the configured
// endpoint or nowhere, and a redirect answers an error naming its status and target.
Result<std::string> assistant_chat(const std::string& message, const std::string& mode,
                                   const ChatTransport& transport = {});

}  // namespace velune
