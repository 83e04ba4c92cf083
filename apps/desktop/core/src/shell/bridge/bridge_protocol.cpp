/*
 * Turns the JSON text the page sends into a command name with an arguments object, and a command's
 * result back into JSON text. A request goes through parse_bridge_request first; a decoder then
 * checks the types of one operation's arguments and hands back plain values. Bad input comes back
 * as an error value whose text answer_text can send. Nothing here keeps state between calls.
 */
#include "shell/bridge/bridge_protocol.hpp"

#include <cerrno>

#include "common/compact_json.hpp"
#include "common/json_document.hpp"
#include "common/text.hpp"
#include "shell/bridge/url_policy.hpp"

namespace velune::shell {

namespace {

Error argument_error(std::string_view operation, std::string_view key, std::string_view expected) {
  return make_error("invalid args `" + std::string(key) + "` for " + std::string(operation) +
                    ": expected " + std::string(expected));
}

// A missing key and a value of the wrong type give the same nullopt. The JSON parser marks an
// integer as unsigned only when it has no minus sign, so 7 passes while -7, 7.0 and "7" do not.
std::optional<std::uint64_t> unsigned_member(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> string_member(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<BridgeRequest> parse_bridge_request(std::string_view text) {
  // A command's arguments are copied and compared by recursion: the nesting stays bounded.
  if (json_nesting_exceeds(text)) {
    return make_error("bad bridge request: nested deeper than " + std::to_string(kMaxJsonDepth) +
                      " levels");
  }
  // Arguments that carry a key (a profile saved) leave no copy in the parser's buffers.
  json request(json::value_t::discarded);
  if (text.find("apiKey") != std::string_view::npos) {
    // A failed parse leaves `request` discarded, so both parsers meet at the same check below.
    if (auto parsed = parse_json_wiping(text)) request = std::move(*parsed);
  } else {
    // No callback and no exceptions: a syntax error gives a discarded value instead.
    request = json::parse(text, nullptr, false);
  }
  if (request.is_discarded()) {
    // Text that is JSON but for its characters is told so, not called something else.
    if (auto repaired = repair_json_characters(text);
        repaired && !json::parse(repaired->text, nullptr, false).is_discarded()) {
      return make_error("bad bridge request: " + repaired->problem);
    }
    return make_error("bad bridge request: not valid JSON");
  }
  if (!request.is_object()) return make_error("bad bridge request: not a JSON object");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return make_error("bad bridge request: no command name");
  }
  // Absent or null args become {}, so a request that succeeds holds an object, as the decoders'
  // lookups expect.
  json args = json::object();
  if (auto found = request.find("args"); found != request.end() && !found->is_null()) {
    if (!found->is_object()) return make_error("bad bridge request: args is not an object");
    args = *found;
  }
  return BridgeRequest{cmd->get<std::string>(), std::move(args)};
}

std::string answer_text(const Result<ordered_json>& result) {
  // Just one key is written, so a null result still reads as success: {"ok":null}.
  ordered_json answer;
  if (result)
    answer["ok"] = result.value();
  else
    answer["err"] = result.error();
  return compact_json(answer);
}

Result<ListenArgs> decode_listen_args(const json& args) {
  constexpr std::string_view op = "event.listen";
  ListenArgs out;
  auto event = string_member(args, "event");
  if (!event || event->empty()) return argument_error(op, "event", "an event name");
  auto handler = unsigned_member(args, "handler");
  if (!handler) return argument_error(op, "handler", "a callback handle");
  out.event = std::move(*event);
  out.handler = *handler;
  // Absent or null keeps false; another non-boolean is refused rather than read as false, because
  // the flag decides whether delivered units count against the listener until event.ack.
  if (auto it = args.find("acknowledges"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) return argument_error(op, "acknowledges", "a boolean");
    out.acknowledges = it->get<bool>();
  }
  return out;
}

Result<UnlistenArgs> decode_unlisten_args(const json& args) {
  constexpr std::string_view op = "event.unlisten";
  auto event = string_member(args, "event");
  if (!event) return argument_error(op, "event", "an event name");
  auto listener = unsigned_member(args, "listener");
  if (!listener) return argument_error(op, "listener", "a listener id");
  return UnlistenArgs{std::move(*event), *listener};
}

Result<AckArgs> decode_ack_args(const json& args) {
  constexpr std::string_view op = "event.ack";
  auto listener = unsigned_member(args, "listener");
  if (!listener) return argument_error(op, "listener", "a listener id");
  // The page's key is "bytes"; EventFlow counts these as units, one per byte of terminal text.
  auto units = unsigned_member(args, "bytes");
  if (!units) return argument_error(op, "bytes", "a byte count");
  return AckArgs{*listener, *units};
}

Result<std::string> decode_open_args(const json& args) {
  auto url = string_member(args, "url");
  if (!url) return argument_error("link.open", "url", "a URL");
  // A NUL would cut the URL short on its way to the opener.
  if (url->find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  if (!is_openable_url(*url)) return make_error("link.open not allowed for " + *url);
  // *url is an object inside the optional, not a local returned by name: without std::move it
  // would be copied.
  return std::move(*url);
}

}  // namespace velune::shell
