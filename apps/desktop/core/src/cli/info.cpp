#include "cli/info.hpp"

#include <chrono>
#include <cstdlib>
#include <future>
#include <system_error>
#include <tuple>
#include <utility>

#include "cli/paths.hpp"
#include "cli/process.hpp"
#include "common/env.hpp"
#include "common/file_io.hpp"
#include "common/json_file.hpp"
#include "common/text.hpp"
#include "platform/http.hpp"
#include "platform/user_dirs.hpp"

namespace velune {

namespace {

constexpr const char* kFallbackVersion = "8.28.15";
constexpr auto kRequestLimit = std::chrono::seconds(30);

std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Expands ${NAME} from the environment as npm does; unknown names stay as written.
std::string expand_env(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find("${", i);
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    const std::string name(text.substr(open + 2, close - open - 2));
    if (const char* value = std::getenv(name.c_str()))
      out += value;
    else
      out.append(text.substr(open, close - open + 1));
    i = close + 1;
  }
  out.append(text.substr(i));
  return out;
}

// An ini value as npm reads it: quotes removed, or an unquoted value cut at a comment.
std::string ini_value(std::string_view raw) {
  const std::string value = trim(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return trim(value.substr(0, value.find_first_of(";#")));
}

// The top-level "registry" key of an .npmrc file (the last one wins, as in npm).
std::optional<std::string> registry_from_npmrc(const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return std::nullopt;
  std::optional<std::string> found;
  bool in_section = false;
  std::size_t start = 0;
  while (start < bytes->size()) {
    std::size_t end = bytes->find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes->size();
    const std::string line = trim(std::string_view(*bytes).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      in_section = true;  // keys under a section are not the top-level registry
      continue;
    }
    const auto equals = line.find('=');
    if (in_section || equals == std::string::npos) continue;
    if (trim(std::string_view(line).substr(0, equals)) == "registry") {
      found = expand_env(ini_value(std::string_view(line).substr(equals + 1)));
    }
  }
  return found;
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && !trim(*text).empty()) return trim(*text);
  return std::nullopt;
}

// npm reads its settings from the environment case-insensitively.
std::optional<std::string> npm_env(const char* lower, const char* upper) {
  if (auto value = non_empty(env_text(lower))) return value;
  return non_empty(env_text(upper));
}

std::optional<std::string> registry_from_npm_command() {
  if (!platform::find_on_path("npm")) return std::nullopt;
  auto run = platform::run_captured({"npm", "config", "get", "registry"});
  if (!run || run.value().exit_code != 0) return std::nullopt;
  const std::string out = lossy_utf8(run.value().out);
  return non_empty(out.substr(0, out.find('\n')));
}

}  // namespace

std::optional<std::string> npm_registry_base() {
  std::optional<std::string> url = non_empty(env_text("VELUNE_DESK_NPM_REGISTRY"));
  if (!url) url = npm_env("npm_config_registry", "NPM_CONFIG_REGISTRY");
  if (!url) {
    std::optional<std::filesystem::path> npmrc;
    if (auto custom = npm_env("npm_config_userconfig", "NPM_CONFIG_USERCONFIG"))
      npmrc = *custom;
    else if (auto home = platform::home_dir())
      npmrc = *home / ".npmrc";
    if (npmrc) url = non_empty(registry_from_npmrc(*npmrc));
  }
  if (!url) url = registry_from_npm_command();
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
  if (const json* version = json_at(document, {"version"}); version && version->is_string()) {
    return version->get<std::string>();
  }
  return std::nullopt;
}

// The copy on PATH and its version; nothing for either when there is none.
std::pair<std::optional<std::string>, std::optional<std::string>> find_installed_cli() {
  std::optional<std::string> path = platform::find_on_path("velune");
  if (!path) return {};
  // By name, through the program search, not through the path found above.
  auto run = platform::run_captured({"velune", "--version"});
  if (!run) return {std::move(path), std::nullopt};
  auto text = interpret_captured_output(run.value().exit_code, run.value().out, run.value().err);
  if (!text || trim(text.value()).empty()) return {std::move(path), std::nullopt};
  return {std::move(path), trim(text.value())};
}

// Runs `work` on a thread of its own, or here when it is asked for if no thread can be had.
template <class Work>
auto start_alongside(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

}  // namespace

VeluneInfo get_velune_info(const AppHandle& app) {
  VeluneInfo info;
  const auto cli = locate_velune_cli(app);
  // The two version runs and the registry request wait on other programs and the network, not
  // on each other: together they take as long as the slowest.
  auto installed = start_alongside(find_installed_cli);
  auto latest = start_alongside(fetch_npm_latest);
  const auto version = run_cli_captured(cli, "--version");
  info.bundled_version = version ? trim(version.value()) : kFallbackVersion;

  std::tie(info.installed_path, info.installed_version) = installed.get();
  info.installed_available = info.installed_path.has_value();
  info.npm_latest = latest.get();
  info.update_available = info.npm_latest && *info.npm_latest != info.bundled_version;

  info.path = path_text(cli);
  if (env_text("VELUNE_BIN"))
    info.active_source = "VELUNE_BIN 指定";
  else if (info.path == "velune")
    info.active_source = "系统 PATH";
  else
    info.active_source = "Desk 捆绑";
  return info;
}

}  // namespace velune
