/*
 * Finds out whether the download server offers a different version. check_desk_update() chooses
 * the server, fetches its latest.json and passes the parsed document to
 * desk_update_from_document(), which leaves a missing or mistyped member empty instead of failing.
 * A failed request or unparsable body comes back as an error, whereas no configured server gives a
 * record without an update.
 */
#include "cli/desk_update.hpp"

#include <chrono>

#include "build_info.hpp"
#include "common/env.hpp"
#include "common/json_body.hpp"
#include "common/json_file.hpp"
#include "platform/http.hpp"
#include "platform/system.hpp"

namespace velune {

namespace {

std::optional<std::string> download_server() {
  std::string server;
  if (auto value = env_text("VELUNE_DESK_DOWNLOAD_SERVER"))
    server = *value;
  else
    server = build_info::download_server;
  while (!server.empty() && server.back() == '/') server.pop_back();
  // A value made up only of slashes is empty by now and counts as no server too.
  if (server.empty()) return std::nullopt;
  return server;
}

std::optional<std::string> string_at(const json& document,
                                     std::initializer_list<std::string_view> keys) {
  const json* value = json_at(document, keys);
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> download_url_for(const json& document, std::string_view system) {
  return string_at(document, {"downloads", system, "url"});
}

ordered_json to_json(const DeskUpdate& update) {
  auto optional = [](const std::optional<std::string>& text) {
    // An absent text is written as null, so the output has the same members in each case.
    return text ? ordered_json(*text) : ordered_json(nullptr);
  };
  ordered_json out;
  out["currentVersion"] = update.current_version;
  out["latestVersion"] = optional(update.latest_version);
  out["updateAvailable"] = update.update_available;
  out["downloadUrl"] = optional(update.download_url);
  out["notes"] = optional(update.notes);
  return out;
}

DeskUpdate desk_update_from_document(const json& document) {
  DeskUpdate update;
  update.current_version = build_info::version;
  update.latest_version = string_at(document, {"version"});
  update.download_url = download_url_for(document, platform::system_name());
  update.notes = string_at(document, {"notes"});
  // Versions are compared as text, without an order: with 1.2.0 running, a document naming 1.1.0
  // also reports an update. No version in the document means no update.
  update.update_available =
      update.latest_version && *update.latest_version != update.current_version;
  return update;
}

Result<DeskUpdate> check_desk_update(std::chrono::milliseconds limit) {
  const auto server = download_server();
  if (!server) return desk_update_from_document(json());  // nothing configured: no request

  platform::HttpRequest request;
  request.url = *server + "/downloads/latest.json";
  request.timeout = limit;
  auto response = platform::http_request(request);
  if (!response) return std::move(response).take_error();
  auto document = decode_json_body(response.value().body);
  if (!document) return std::move(document).take_error();
  return desk_update_from_document(document.value());
}

}  // namespace velune
