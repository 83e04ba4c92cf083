/*
 * Runs one assistant chat from the question to the reply text or an error. The active profile's
 * key is loaded and checked, the system prompt and recent history become a JSON body, and the
 * exchange posts it, first asking for a stream. A streamed answer goes through the stream reader
 * piece by piece, a plain one is read as a whole afterwards. If the endpoint refuses the stream
 * flag, the same question is sent once more without it. Both attempts share one deadline and one
 * stop object.
 */
#include "assistant/chat.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "assistant/api_keys.hpp"
#include "assistant/body_text.hpp"
#include "assistant/chat_requests.hpp"
#include "assistant/chat_stream.hpp"
#include "assistant/profile_store.hpp"
#include "assistant/secure_bytes.hpp"
#include "cli/settings.hpp"
#include "common/json_body.hpp"
#include "platform/app_dirs.hpp"
#include "workspace/workspace.hpp"

namespace velune {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSystemPrompt =
    "你是 Velune Desk 配置助手。帮助用户配置 apiUrl/apiKey/model、理解权限与浏览器设置、"
    "浏览工作区文件。回答简洁，中文优先。不要泄露 API Key。";
constexpr std::uint32_t kListingDepth = 2;

// A line break or other control character in a header value would end the header early.
bool has_control_character(std::string_view text) {
  // Taken as unsigned char: where char is signed, bytes from 0x80 up would be negative and pass
  // for control characters.
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The result points into the document, so it is valid only while the document lives. An absent
// member or an empty choices array gives nullptr.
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

// Going through u8string marks the bytes as UTF-8; on Windows a plain std::string would be read in
// the system's code page.
fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Compares whole path components, so "/a/keys2" does not lie within "/a/keys", while "/a/keys"
// itself does. Nothing is resolved here: both paths must already be canonical.
bool is_within(const fs::path& path, const fs::path& dir) {
  auto inner = path.begin();
  for (auto part = dir.begin(); part != dir.end(); ++part, ++inner) {
    if (part->empty()) continue;  // the empty name after a trailing separator
    if (inner == path.end() || *inner != *part) return false;
  }
  return true;
}

// The listing without what lies inside the key directory, however the workspace reaches it (the
// workspace inside it, or a link to it): the provider sees no key file's name. Only the
// directories an entry lies in are resolved, once each, not every entry.
std::vector<std::string> shareable_listing(const std::string& cwd, std::vector<std::string> paths) {
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist, so having no key directory yet is
  // not an error.
  const fs::path keys = fs::weakly_canonical(desk_data_dir() / "credentials", ec);
  if (ec || keys.empty()) return paths;
  const fs::path root = utf8_path(cwd);
  std::map<std::string, bool, std::less<>> within;  // by the directory's relative path
  std::erase_if(paths, [&](const std::string& entry) {
    const auto slash = entry.rfind('/');
    // For "a/b/c.txt" the parent is "a/b"; for "c.txt" it is empty, which stands for the workspace
    // root itself.
    const std::string_view parent =
        slash == std::string::npos ? std::string_view() : std::string_view(entry).substr(0, slash);
    auto found = within.find(parent);
    if (found == within.end()) {
      std::error_code parent_ec;
      const fs::path real = fs::weakly_canonical(root / utf8_path(std::string(parent)), parent_ec);
      found = within.emplace(std::string(parent), !parent_ec && is_within(real, keys)).first;
    }
    return found->second;
  });
  return paths;
}

// A 400 can have other causes too; the second attempt then brings the same kind of error, and that
// one is reported.
bool refuses_stream_flag(long status) {
  return status == 400 || status == 422 || status == 501;
}

json message_json(const std::string& role, const std::string& content) {
  json message = json::object();
  message["content"] = content;
  message["role"] = role;
  return message;
}

// One request and what its answer comes to; nothing when the endpoint refused the stream flag
// and is to be asked again without it.
struct Exchange {
  using Answer = std::optional<Result<std::string>>;

  // The reference members copy nothing, so the caller's variables must outlive the exchange.
  const std::string& url;
  const std::shared_ptr<const platform::SecretText>& authorization;
  const ChatTransport& transport;
  Clock::time_point deadline;
  const std::shared_ptr<platform::HttpStop>& stop;
  const ChatPieces& pieces;

  Answer run(std::string body, bool stream) const {
    // Rounded up, so that 0.4 ms left becomes a timeout of 1 ms and not 0. The second attempt gets
    // only what the first one left over.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Answer(make_error(overall_limit_text(transport.overall_limit)));
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.follow_redirects = false;
    request.stall_limit = transport.stall_limit;
    request.timeout = left;
    request.stop = stop;
    request.body = std::move(body);
    // The callback below holds these three by reference, so they are declared outside its block
    // and live until the request has returned.
    ChatStreamReader reader;
    bool decided = false;
    bool streaming = false;
    if (stream) {
      request.on_piece = [&](const platform::HttpResponse& head, std::string_view piece) {
        if (!decided) {
          // Decided once, on the first piece; later pieces keep to it even if they look different.
          decided = true;
          streaming =
              head.status >= 200 && head.status <= 299 && is_event_stream(head.content_type, piece);
        }
        // A plain answer or an error page is not fed to the reader; it is read from the finished
        // response below.
        if (!streaming) return true;
        const std::string delta = reader.feed(piece);
        if (!delta.empty() && pieces) pieces(delta);
        return true;
      };
    }
    request.headers.emplace_back("Content-Type", "application/json");
    request.secret_headers.push_back({"Authorization", authorization});
    auto response = platform::http_request(request);
    // Checked before the response, so a stop wins even over an answer that arrived complete.
    if (stop->stopped()) return Answer(make_error("助手请求已停止"));
    if (!response) {
      // A failure at or after the deadline is reported as the overall limit, not with the
      // transport's own text.
      if (Clock::now() >= deadline)
        return Answer(make_error(overall_limit_text(transport.overall_limit)));
      return Answer(std::move(response).take_error());
    }
    if (streaming) return Answer(reader.finish());
    // Only an attempt with the stream flag can end with nothing, so the attempt without it always
    // yields a reply or an error.
    if (stream && refuses_stream_flag(response.value().status)) return std::nullopt;
    return Answer(chat_reply(response.value()));
  }
};

// Unregisters a chat's request id however the chat ends.
struct Registration {
  // Set only after begin has succeeded; a chat whose id was refused must not end a registration it
  // does not own.
  std::optional<std::string> id;
  ~Registration() {
    if (id) chat_requests().end(*id);
  }
};

}  // namespace

std::string overall_limit_text(std::chrono::milliseconds limit) {
  using std::chrono::duration_cast;
  const auto minutes = duration_cast<std::chrono::minutes>(limit);
  const auto seconds = duration_cast<std::chrono::seconds>(limit);
  // Minutes are used only when they come out even: 120000 ms gives 2 分钟, 90000 ms gives 90 秒, and
  // 500 ms gives 500 毫秒. Seconds are cut down, so 1500 ms reads as 1 秒.
  std::string span = minutes.count() > 0 && minutes == limit
                         ? std::to_string(minutes.count()) + " 分钟"
                     : seconds.count() > 0 ? std::to_string(seconds.count()) + " 秒"
                                           : std::to_string(limit.count()) + " 毫秒";
  return "助手回复超过 " + span + "仍未完成，请求已中止";
}

std::string chat_completions_url(std::string_view api_url) {
  while (api_url.ends_with('/')) api_url.remove_suffix(1);
  // "host/v1//" becomes "host/v1/chat/completions", and "host/v2" becomes
  // "host/v2/v1/chat/completions".
  std::string url(api_url);
  url += api_url.ends_with("/v1") ? "/chat/completions" : "/v1/chat/completions";
  return url;
}

std::string build_system_prompt(const std::string& mode) {
  std::string prompt(kSystemPrompt);
  // Any mode other than "agent" gets the fixed prompt alone, with no workspace path, file names or
  // configuration.
  if (mode != "agent") return prompt;
  const std::string cwd = resolve_workspace_cwd();
  // A workspace that cannot be listed leaves the file sample empty.
  auto listing = list_workspace_files(kListingDepth);
  prompt += "\n\n工作区: ";
  prompt += cwd;
  prompt += "\n文件样本:\n";
  if (listing) {
    const auto paths = shareable_listing(cwd, std::move(listing).value());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i > 0) prompt += '\n';
      prompt += paths[i];
    }
  }
  prompt += "\n\n";
  prompt += read_config_summary();
  return prompt;
}

std::vector<ChatTurn> bounded_history(std::span<const ChatTurn> history) {
  std::size_t first = history.size();
  std::size_t bytes = 0;
  // Walks back from the newest turn and stops at the first that does not fit, so the kept turns
  // have no gap. With a limit of 100 bytes, turns of 60, 30 and 50 bytes keep the last two: 50,
  // then 80, while 140 is too much. A newest turn over the limit leaves no history.
  while (first > 0 && history.size() - first < kHistoryTurns &&
         bytes + history[first - 1].content.size() <= kHistoryBytes) {
    --first;
    bytes += history[first].content.size();
  }
  // A reply without the question it answers would read as the assistant speaking first.
  while (first < history.size() && history[first].role != "user") ++first;
  // Empty when no user turn is left among the kept ones.
  return {history.begin() + static_cast<std::ptrdiff_t>(first), history.end()};
}

std::string chat_request_body(const std::string& prompt, const std::string& message,
                              const std::string& model, std::span<const ChatTurn> history,
                              bool stream) {
  json messages = json::array();
  messages.push_back(message_json("system", prompt));
  for (const ChatTurn& turn : history) messages.push_back(message_json(turn.role, turn.content));
  messages.push_back(message_json("user", message));
  json body = json::object();
  body["messages"] = std::move(messages);
  body["model"] = model;
  // Left out rather than sent as false, since the second attempt goes to an endpoint that refused
  // the flag.
  if (stream) body["stream"] = true;
  body["temperature"] = 0.2;
  // With the default handler, dump throws on invalid UTF-8; here such bytes become U+FFFD.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::string> chat_reply(const platform::HttpResponse& response) {
  // Must come before the general status check, which would report the redirect without its target.
  // A 3xx answer with no target falls through to that check.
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
  // A null content counts as an empty answer, but an empty string is a valid reply.
  if (!content || !content->is_string()) return make_error("空响应");
  return content->get<std::string>();
}

Result<std::string> assistant_chat(const ChatQuestion& question, const ChatPieces& pieces,
                                   const ChatTransport& transport) {
  // Taken before the profile is read and the workspace listed, so that time counts against the
  // limit too.
  const auto deadline = Clock::now() + transport.overall_limit;
  Registration registration;
  std::shared_ptr<platform::HttpStop> stop;
  if (question.request) {
    auto begun = chat_requests().begin(*question.request);
    if (!begun) return std::move(begun).take_error();
    stop = std::move(begun).value();
    registration.id = question.request;
  } else {
    // The exchange uses the stop object without a null check, so a chat without an id needs one as
    // well.
    stop = std::make_shared<platform::HttpStop>();
  }

  ActiveProfileWithKey active = active_profile_with_key();
  using Outcome = ActiveProfileWithKey::Outcome;
  if (active.outcome == Outcome::no_active_profile) return make_error("未配置助手 Profile");
  if (active.outcome == Outcome::no_key) {
    // A key that exists but is locked away is not reported as missing.
    return make_error(unreadable_key_text(active.profile.id).value_or("缺少 API Key"));
  }
  // Both key checks come before any request is built, and each refusal wipes the key before
  // returning.
  if (has_control_character(active.api_key)) {
    wipe(active.api_key);
    return make_error("API Key 含有换行或其他控制字符，无法放入请求头；请重新保存 API Key");
  }
  if (std::any_of(active.api_key.begin(), active.api_key.end(),
                  [](unsigned char c) { return c >= 0x80; })) {
    wipe(active.api_key);
    return make_error(
        "API Key 含有非 ASCII 字符（例如全角字符或不换行空格），无法放入请求头；请重新保存 API "
        "Key");
  }

  const std::string url = chat_completions_url(active.profile.api_url);
  const std::string prompt = build_system_prompt(question.mode);
  const std::vector<ChatTurn> history = bounded_history(question.history);
  // The key goes into wiped memory kept out of core dumps, and its ordinary copy is wiped.
  auto authorization = std::make_shared<platform::SecretText>("Bearer ");
  authorization->append(active.api_key);
  // Wiped before the network work starts, so the plain copy does not stay in memory while the
  // answer is awaited.
  wipe(active.api_key);
  const Exchange exchange{url, authorization, transport, deadline, stop, pieces};
  auto reply = exchange.run(
      chat_request_body(prompt, question.message, active.profile.model, history, true), true);
  // No piece has reached the caller at this point: an attempt that began streaming never ends with
  // nothing, so the second reply cannot repeat text already shown.
  if (!reply) {
    reply = exchange.run(chat_request_body(prompt, question.message, active.profile.model, history),
                         false);
  }
  return std::move(*reply);  // the header's memory is wiped as the last copy goes
}

Result<std::string> assistant_chat(const std::string& message, const std::string& mode,
                                   const ChatTransport& transport) {
  // Without a request id the chat is not registered, so stop_assistant_chat cannot reach it.
  return assistant_chat(ChatQuestion{message, mode, {}, std::nullopt}, nullptr, transport);
}

void stop_assistant_chat(const std::string& request) {
  chat_requests().stop(request);
}

}  // namespace velune
