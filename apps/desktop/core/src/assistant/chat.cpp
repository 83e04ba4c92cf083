/*
 * Sends one user message to the active profile's chat endpoint and returns the answer or an error
 * text. assistant_chat loads the profile and key, builds the prompt and the JSON body, posts them
 * and hands the response to chat_reply, which maps redirects, other failures and malformed answers
 * to errors. The key is needed only for the Authorization header, and its strings are wiped as
 * soon as each has served.
 */
#include "assistant/chat.hpp"

#include <algorithm>

#include "assistant/api_keys.hpp"
#include "assistant/body_text.hpp"
#include "assistant/profile_store.hpp"
#include "assistant/secure_bytes.hpp"
#include "cli/settings.hpp"
#include "common/json_body.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace {

constexpr std::string_view kSystemPrompt =
    "你是 Velune Desk 配置助手。帮助用户配置 apiUrl/apiKey/model、理解权限与浏览器设置、"
    "浏览工作区文件。回答简洁，中文优先。不要泄露 API Key。";
constexpr std::uint32_t kListingDepth = 2;

// A line break or other control character in a header value would end the header early.
bool has_control_character(std::string_view text) {
  // Taken as unsigned, so the bytes of non-ASCII UTF-8 characters do not count as negative and
  // therefore below 0x20.
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The result points into the document, which must outlive it. A missing step, such as an empty
// "choices" array, gives null.
const json* reply_content(const json& document) {
  static const json::json_pointer pointer("/choices/0/message/content");
  try {
    return document.contains(pointer) ? &document.at(pointer) : nullptr;
  } catch (const json::exception&) {
    return nullptr;
  }
}

// Overwrites the key's copies once the request is done with them.
void wipe(std::string& secret) {
  wipe_secret(secret);
}

}  // namespace

// Both "host/v1" and "host/v1//" give "host/v1/chat/completions", and plain "host" gives the same.
// The slashes must go first, or the "/v1" test would miss the second form.
std::string chat_completions_url(std::string_view api_url) {
  while (api_url.ends_with('/')) api_url.remove_suffix(1);
  std::string url(api_url);
  url += api_url.ends_with("/v1") ? "/chat/completions" : "/v1/chat/completions";
  return url;
}

std::string build_system_prompt(const std::string& mode) {
  std::string prompt(kSystemPrompt);
  // Only the exact mode "agent" adds the workspace path, file sample and configuration summary;
  // any other value gets the fixed prompt alone.
  if (mode != "agent") return prompt;
  const std::string cwd = resolve_workspace_cwd();
  // A workspace that cannot be listed leaves the file sample empty.
  auto listing = list_workspace_files(kListingDepth);
  prompt += "\n\n工作区: ";
  prompt += cwd;
  prompt += "\n文件样本:\n";
  if (listing) {
    const auto& paths = listing.value();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i > 0) prompt += '\n';
      prompt += paths[i];
    }
  }
  prompt += "\n\n";
  prompt += read_config_summary();
  return prompt;
}

std::string chat_request_body(const std::string& prompt, const std::string& message,
                              const std::string& model) {
  json system = json::object();
  system["content"] = prompt;
  system["role"] = "system";
  json user = json::object();
  user["content"] = message;
  user["role"] = "user";
  json body = json::object();
  body["messages"] = json::array({std::move(system), std::move(user)});
  body["model"] = model;
  body["temperature"] = 0.2;
  // The replace handler turns invalid UTF-8, which a path or message may contain, into U+FFFD; the
  // default handler would throw.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::string> chat_reply(const platform::HttpResponse& response) {
  // A 3xx answer without a target falls through to the general status error below.
  if (response.status >= 300 && response.status <= 399 && !response.redirect_url.empty()) {
    return make_error("API " + std::to_string(response.status) + " " +
                      platform::http_reason_phrase(response.status) + ": 服务器要求重定向到 " +
                      response.redirect_url +
                      "；助手请求不跟随重定向，请在 Profile 中填写最终地址");
  }
  if (response.status < 200 || response.status > 299) {
    return make_error("API " + std::to_string(response.status) + " " +
                      platform::http_reason_phrase(response.status) + ": " +
                      decode_body_text(response.body, response.content_type));
  }
  auto document = decode_json_body(response.body);
  if (!document) return std::move(document).take_error();
  const json* content = reply_content(document.value());
  // A null content counts as an empty answer, but an empty string is a string and is returned as
  // it is.
  if (!content || !content->is_string()) return make_error("空响应");
  return content->get<std::string>();
}

Result<std::string> assistant_chat(const std::string& message, const std::string& mode,
                                   const ChatTransport& transport) {
  ActiveProfileWithKey active = active_profile_with_key();
  using Outcome = ActiveProfileWithKey::Outcome;
  if (active.outcome == Outcome::no_active_profile) return make_error("未配置助手 Profile");
  if (active.outcome == Outcome::no_key) {
    // A key that exists but is locked away is not reported as missing.
    return make_error(unreadable_key_text(active.profile.id).value_or("缺少 API Key"));
  }

  platform::HttpRequest request;
  request.method = "POST";
  request.url = chat_completions_url(active.profile.api_url);
  // A redirect comes back as a 3xx response, which chat_reply reports together with its target, so
  // the user can correct the profile.
  request.follow_redirects = false;
  request.stall_limit = transport.stall_limit;
  request.body = chat_request_body(build_system_prompt(mode), message, active.profile.model);
  // Checked before the header is built; this early return has to wipe the key itself.
  if (has_control_character(active.api_key)) {
    wipe(active.api_key);
    return make_error("API Key 含有换行或其他控制字符，无法放入请求头；请重新保存 API Key");
  }
  // Authorization must stay first, because the wipe after the request takes the front header.
  request.headers = {{"Authorization", "Bearer " + active.api_key},
                     {"Content-Type", "application/json"}};
  wipe(active.api_key);
  auto response = platform::http_request(request);
  // Done before the result is examined, so a failed request clears the header value too.
  wipe(request.headers.front().second);
  if (!response) return std::move(response).take_error();
  return chat_reply(response.value());
}

}  // namespace velune
