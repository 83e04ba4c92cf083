#pragma once
// The messages between the page's bridge and the shell: a request is the JSON text
// {"cmd": name, "args": object}; an answer is {"ok": value} or {"err": text}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velune::shell {

// The name of the script message handler the bridge posts to.
inline constexpr const char* kMessageHandler = "veluneDesk";
// The script world that holds the handler and the bridge's relay; the page's scripts run in
// another world and cannot enter this one.
inline constexpr const char* kScriptWorld = "velune-desk-bridge";

struct BridgeRequest {
  std::string cmd;
  json args;  // an object
};

Result<BridgeRequest> parse_bridge_request(std::string_view text);

// Success as {"ok": value}, failure as {"err": text}; safe for values holding invalid UTF-8.
std::string answer_text(const Result<ordered_json>& result);

struct ListenArgs {
  std::string event;
  std::uint64_t handler = 0;
  bool acknowledges = false;
};
struct UnlistenArgs {
  std::string event;
  std::uint64_t listener = 0;
};
struct AckArgs {
  std::uint64_t listener = 0;
  std::uint64_t units = 0;
};

Result<ListenArgs> decode_listen_args(const json& args);
Result<UnlistenArgs> decode_unlisten_args(const json& args);
Result<AckArgs> decode_ack_args(const json& args);
// The URL of link.open, refused unless the open rule accepts it.
Result<std::string> decode_open_args(const json& args);

}  // namespace velune::shell
