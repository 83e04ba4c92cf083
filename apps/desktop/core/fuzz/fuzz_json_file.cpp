// Every reader of outside JSON on arbitrary bytes, of any size and depth: the document rule
// (files and HTTP bodies alike), the chat's answer, the download document, the profile store
// and the rewrite of the CLI's settings file. Nothing crashes; whatever the rule accepts is
// written back by write_json_file's serializer into text that parses to the same value; a
// refused settings file is left byte for byte.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "assistant/chat.hpp"
#include "assistant/profile_store.hpp"
#include "cli/desk_update.hpp"
#include "cli/paths.hpp"
#include "cli/settings.hpp"
#include "common/file_io.hpp"
#include "common/json_body.hpp"
#include "common/json_file.hpp"

namespace {

namespace fs = std::filesystem;

// The CLI's configuration in a private directory, in memory where the system offers one.
struct Sandbox {
  fs::path settings;

  Sandbox() {
    const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    std::string root = (base / "velune-fuzz-json-XXXXXX").string();
    if (!::mkdtemp(root.data())) std::abort();
    ::setenv("VELUNE_CONFIG_DIR", root.c_str(), 1);
    settings = velune::velune_config_dir() / "settings.json";
    fs::create_directories(settings.parent_path());
  }
};

void check_settings_rewrite(const Sandbox& sandbox, std::string_view bytes,
                            const std::optional<velune::json>& value) {
  if (!velune::write_file_durably(sandbox.settings, bytes)) {
    std::abort();
  }
  const velune::Status updated = velune::update_permissions("fuzz");
  const auto after = velune::read_file_bytes(sandbox.settings);
  if (!after) std::abort();
  if (!updated) {
    if (*after != bytes) std::abort();  // a refusal leaves the file alone
    return;
  }
  // Accepted only what the document rule accepts, as an object or null.
  if (!value || !(value->is_object() || value->is_null())) std::abort();
  const auto rewritten = velune::parse_json_text(*after);
  if (!rewritten || (*rewritten)["permissions"]["defaultMode"] != "fuzz") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto value = velune::parse_json_text(bytes);

  // HTTP bodies follow the same rule as files.
  const auto body = velune::decode_json_body(bytes);
  if (body.ok() != value.has_value()) std::abort();
  velune::platform::HttpResponse response{200, "application/json", std::string(bytes), ""};
  (void)velune::chat_reply(response);
  check_settings_rewrite(sandbox, bytes, value);
  if (!value) return 0;

  (void)velune::desk_update_from_document(*value);
  (void)velune::store_from_json(*value);
  const std::string text = velune::pretty_json(*value);
  const auto again = velune::parse_json_text(text);
  if (!again || *again != *value) std::abort();
  return 0;
}
