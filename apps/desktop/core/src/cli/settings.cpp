#include "cli/settings.hpp"

#include <system_error>

#include "cli/paths.hpp"
#include "common/json_file.hpp"
#include "common/text.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

struct ReadSettings {
  CliSettings values;
  bool settings_file_read = false;
};

ReadSettings read_settings_files(const fs::path& dir) {
  const auto settings = read_json_file(dir / "settings.json");
  const auto velune_json = read_json_file(dir / ".velune.json");
  ReadSettings read;
  read.settings_file_read = settings.has_value();
  if (const json* value = json_at(settings, {"permissions", "defaultMode"});
      value && value->is_string()) {
    read.values.permission_mode = value->get<std::string>();
  }
  if (const json* value = json_at(velune_json, {"quindoInChromeDefaultEnabled"});
      value && value->is_boolean()) {
    read.values.browser_enabled = value->get<bool>();
  }
  return read;
}

}  // namespace

CliSettings read_cli_settings() {
  return read_settings_files(velune_config_dir()).values;
}

ordered_json to_json(const CliSettings& settings) {
  ordered_json out;
  out["permissionMode"] = settings.permission_mode;
  out["browserEnabled"] = settings.browser_enabled;
  return out;
}

std::string read_config_summary() {
  const fs::path dir = velune_config_dir();
  const ReadSettings read = read_settings_files(dir);
  return "velune 配置摘要:\n- 配置目录: " + path_text(dir) +
         "\n- defaultMode: " + read.values.permission_mode +
         "\n- 浏览器默认: " + (read.values.browser_enabled ? "true" : "false") +
         "\n- settings.json: " + (read.settings_file_read ? "true" : "false");
}

namespace {

std::string refusal(const fs::path& file, const std::string& reason) {
  return "无法修改 " + path_text(file) + "：" + reason + "，已保留原文件不变";
}

// The document to edit. A file that exists but cannot be read, or is not a JSON object (or
// null), is refused with the reason, so the CLI's own settings are never replaced by a
// document holding only our member.
Result<json> load_for_update(const fs::path& file) {
  std::error_code ec;
  const bool present = fs::exists(fs::symlink_status(file, ec));
  if (!present) return json::object();
  auto document = read_json_file_checked(file);
  if (!document) return make_error(refusal(file, document.error()));
  if (document.value().is_null()) return json::object();
  if (!document.value().is_object()) return make_error(refusal(file, "文件不是有效的 JSON 对象"));
  return std::move(document).value();
}

}  // namespace

Status update_permissions(const std::string& mode) {
  const fs::path file = velune_config_dir() / "settings.json";
  auto document = load_for_update(file);
  if (!document) return std::move(document).take_error();
  json& root = document.value();
  json& permissions = root["permissions"];
  if (!permissions.is_object() && !permissions.is_null()) {
    return make_error(refusal(file, "permissions 不是 JSON 对象"));
  }
  permissions["defaultMode"] = mode;
  return write_json_file(file, root);
}

Status update_browser_enabled(bool enabled) {
  const fs::path file = velune_config_dir() / ".velune.json";
  auto document = load_for_update(file);
  if (!document) return std::move(document).take_error();
  document.value()["quindoInChromeDefaultEnabled"] = enabled;
  return write_json_file(file, document.value());
}

}  // namespace velune
