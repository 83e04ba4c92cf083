/*
 * Gathers one report on the CLI: the version Desk runs, the copy found on PATH, the latest version
 * in the npm registry, and which source is active. get_velune_info does the steps in turn and
 * waits for each, child processes and an HTTP request included. A failed lookup does not fail the
 * report; it leaves a fallback version or an empty optional, which to_json writes as null.
 */
#include "velune/info.hpp"

#include <chrono>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "platform/http.hpp"
#include "platform/user_dirs.hpp"
#include "velune/paths.hpp"
#include "velune/process.hpp"

namespace velune {

namespace {

constexpr const char* kFallbackVersion = "8.28.15";
constexpr auto kRequestLimit = std::chrono::seconds(30);

// Callers append "/velune/latest", so a base ending in "//" must lose both slashes.
std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// A "registry=" line of an .npmrc file.
std::optional<std::string> registry_from_npmrc(const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return std::nullopt;
  std::optional<std::string> found;
  std::size_t start = 0;
  // The <= also admits the end position: for "a=1\n" the passes start at 0 and 4, the second sees
  // an empty line, and start becomes 5, which ends the loop.
  while (start <= bytes->size()) {
    std::size_t end = bytes->find('\n', start);
    if (end == std::string::npos) end = bytes->size();
    const std::string line = trim(std::string_view(*bytes).substr(start, end - start));
    const auto equals = line.find('=');
    // Only the bare key matches; a scoped one such as "@team:registry" is passed over.
    if (equals != std::string::npos && trim(line.substr(0, equals)) == "registry") {
      found = trim(line.substr(equals + 1));  // npm takes the last one
    }
    start = end + 1;
  }
  return found;
}

// Blank text counts as unset, so the next source in npm_registry_base gets its turn.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && !trim(*text).empty()) return trim(*text);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> npm_registry_base() {
  std::optional<std::string> url = non_empty(env_text("VELUNE_DESK_NPM_REGISTRY"));
  if (!url) url = non_empty(env_text("npm_config_registry"));
  if (!url) {
    if (auto home = platform::home_dir()) url = non_empty(registry_from_npmrc(*home / ".npmrc"));
  }
  // Asked last because it starts a process; output counts only with exit code 0, and non_empty
  // drops its trailing newline.
  if (!url && find_on_path("npm")) {
    if (auto run = run_captured({"npm", "config", "get", "registry"});
        run && run.value().exit_code == 0) {
      url = non_empty(lossy_utf8(run.value().out));
    }
  }
  if (!url) return std::nullopt;
  return strip_trailing_slashes(*url);
}

ordered_json to_json(const VeluneInfo& info) {
  auto optional = [](const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
  };
  ordered_json out;
  out["bundledVersion"] = info.bundled_version;
  out["path"] = info.path;
  out["npmLatest"] = optional(info.npm_latest);
  out["updateAvailable"] = info.update_available;
  out["installedAvailable"] = info.installed_available;
  out["installedVersion"] = optional(info.installed_version);
  out["installedPath"] = optional(info.installed_path);
  out["activeSource"] = info.active_source;
  return out;
}

namespace {

std::optional<std::string> fetch_npm_latest() {
  const auto base = npm_registry_base();
  if (!base) return std::nullopt;
  platform::HttpRequest request;
  request.url = *base + "/velune/latest";
  request.timeout = kRequestLimit;
  auto response = platform::http_request(request);
  if (!response) return std::nullopt;
  const auto document = parse_json_text(response.value().body);
  // A missing or non-string version means no known latest version, not an error.
  if (const json* version = json_at(document, {"version"}); version && version->is_string()) {
    return version->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

VeluneInfo get_velune_info(const AppHandle& app) {
  VeluneInfo info;
  const auto cli = locate_velune_cli(app);
  const auto version = run_cli_captured(cli, "--version");
  // The fallback stands in when the CLI cannot be started or exits with a non-zero code.
  info.bundled_version = version ? trim(version.value()) : kFallbackVersion;

  info.installed_path = find_on_path("velune");
  info.installed_available = info.installed_path.has_value();
  if (info.installed_available) {
    // By name, through the program search, not through the path found above.
    if (auto run = run_captured({"velune", "--version"})) {
      auto text = interpret_captured_output(run.value().exit_code, run.value().out,
                                            run.value().err);
      if (text && !trim(text.value()).empty()) info.installed_version = trim(text.value());
    }
  }

  info.npm_latest = fetch_npm_latest();
  // Plain text inequality, with no ordering of versions; an unknown latest version gives false.
  info.update_available = info.npm_latest && *info.npm_latest != info.bundled_version;

  info.path = path_text(cli);
  // The order matters: the variable is tested before the path, and only the bare name, without a
  // directory, counts as the system PATH.
  if (env_text("VELUNE_BIN")) info.active_source = "VELUNE_BIN 指定";
  else if (info.path == "velune") info.active_source = "系统 PATH";
  else info.active_source = "Desk 捆绑";
  return info;
}

}  // namespace velune
