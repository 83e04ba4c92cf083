#include "cli/settings.hpp"

#include <chrono>
#include <functional>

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

// The text promises an unchanged file, so use it only before anything has been written.
std::string refusal(const fs::path& file, const std::string& reason) {
  return "无法修改 " + path_text(file) + "：" + reason + "，已保留原文件不变";
}

// How long an edit is made again and again on a file that another program keeps rewriting
// (each try takes a flush to disk, milliseconds), and at most how many times.
constexpr auto kEditPersistence = std::chrono::seconds(2);
constexpr int kMaxEditAttempts = 1000;

// Sets one member of the CLI's JSON file. The document is read, edited and written back only
// if it is still the file read at the moment of the rename; when the CLI (or anyone) rewrote
// it meanwhile, the edit is made again on what it wrote, so that its change is kept too. A file
// that exists but cannot be read, or is not a JSON object (or null), is refused with the
// reason, so the CLI's own settings are never replaced by a document holding only our member.
Status edit_cli_file(const fs::path& file, const std::function<Status(json& root)>& edit) {
  const auto give_up = std::chrono::steady_clock::now() + kEditPersistence;
  int attempt = 0;
  while (attempt < kMaxEditAttempts &&
         (attempt == 0 || std::chrono::steady_clock::now() < give_up)) {
    ++attempt;
    auto read = read_json_snapshot(file);
    if (!read) return make_error(refusal(file, read.error()));
    json root = json::object();
    if (read.value().document && !read.value().document->is_null()) {
      root = std::move(*read.value().document);
      if (!root.is_object()) return make_error(refusal(file, "文件不是有效的 JSON 对象"));
    }
    if (auto edited = edit(root); !edited) return edited;
    auto written = write_json_file_if_unchanged(read.value(), root);
    if (!written) return std::move(written).take_error();
    if (written.value()) return {};
  }
  return make_error("无法修改 " + path_text(file) + "：保存时它一再被其他程序改写（试了 " +
                    std::to_string(attempt) + " 次），本次修改未保存，请稍后重试");
}

}  // namespace

Status update_permissions(const std::string& mode) {
  const fs::path file = velune_config_dir() / "settings.json";
  return edit_cli_file(file, [&](json& root) -> Status {
    json& permissions = root["permissions"];
    if (!permissions.is_object() && !permissions.is_null()) {
      return make_error(refusal(file, "permissions 不是 JSON 对象"));
    }
    permissions["defaultMode"] = mode;
    return {};
  });
}

Status update_browser_enabled(bool enabled) {
  return edit_cli_file(velune_config_dir() / ".velune.json", [&](json& root) -> Status {
    root["quindoInChromeDefaultEnabled"] = enabled;
    return {};
  });
}

}  // namespace velune
