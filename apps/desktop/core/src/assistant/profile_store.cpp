/*
 * Keeps the assistant's profiles in one JSON file, with the API keys stored apart under the
 * profile ids. Loading falls back to a default store in memory when the file cannot be used.
 * Saving checks the directory and the id, writes a new key, then changes the loaded store and
 * writes the whole file again, after moving an unreadable one aside. The chat's lookup goes from
 * the active id to its profile and then to its key. No store is cached between calls: each one
 * reads the file anew.
 */
#include "assistant/profile_store.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "assistant/api_keys.hpp"
#include "assistant/secure_bytes.hpp"
#include "common/json_file.hpp"
#include "common/text.hpp"
#include "platform/app_dirs.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultName = "Default";
constexpr const char* kDefaultApiUrl = "https://api.openai.com/v1";
constexpr const char* kDefaultModel = "gpt-4o-mini";

// The pointer reaches into `object`, so it may be used only while that value lives unchanged;
// nullptr stands for a missing member or one that is not a string.
const std::string* string_member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<AssistantProfile> profile_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* id = string_member(value, "id");
  const std::string* name = string_member(value, "name");
  const std::string* api_url = string_member(value, "apiUrl");
  const std::string* model = string_member(value, "model");
  const auto has_key = value.find("hasApiKey");
  if (!id || !name || !api_url || !model || has_key == value.end() || !has_key->is_boolean()) {
    return std::nullopt;
  }
  return AssistantProfile{*id, *name, *api_url, *model, has_key->get<bool>()};
}

std::optional<std::uint8_t> version_from_json(const json& document) {
  const auto it = document.find("version");
  if (it == document.end() || !it->is_number_integer()) return std::nullopt;  // 1.0 is refused
  // The parser stores non-negative integers as unsigned, so the first test refuses negative
  // numbers, and the range test keeps the cast below exact: 255 passes, 256 and -1 do not.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 255) return std::nullopt;
  return static_cast<std::uint8_t>(it->get<std::uint64_t>());
}

// The id is drawn anew on each call, so the default profile has a different id on every load until
// a save stores one.
AssistantStore default_store() {
  AssistantStore store;
  store.active_profile_id = new_profile_id();
  store.profiles.push_back(
      {store.active_profile_id, kDefaultName, kDefaultApiUrl, kDefaultModel, false});
  return store;
}

// What a save starts from. With no readable store it starts from no profiles, so the profile
// the page saves under the id it was listed with is listed first afterwards.
struct StoreForSave {
  AssistantStore store;
  bool move_aside_first = false;  // an unreadable file is kept, not overwritten
};

StoreForSave load_store_for_save() {
  const fs::path file = assistant_store_file();
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as an existing file and not as
  // a first save.
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  if (auto document = read_json_file(file)) {
    if (auto store = store_from_json(*document)) return {std::move(*store), false};
  }
  return {AssistantStore{}, true};
}

std::string utc_stamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  std::array<char, 32> text{};
  // The fields are zero-padded, so names sort by time, and there are no colons, which Windows does
  // not allow in file names.
  std::snprintf(text.data(), text.size(), "%04d%02u%02uT%02d%02d%02dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text.data();
}

// Renames the file to "<name>.unreadable-<UTC time>", with "-<n>" added if that name is taken.
Status move_aside(const fs::path& file) {
  const std::string stamp = utc_stamp();
  // Only a taken name leads to the next suffix: the first try has none, the third ends in "-2". A
  // failed rename ends the loop at once.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path target = file;
    target += ".unreadable-" + stamp + (attempt ? "-" + std::to_string(attempt) : "");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    fs::rename(file, target, ec);
    if (!ec) return {};
    return make_error("无法移走无法读取的助手配置文件 " + path_text(file) + "：" + ec.message());
  }
  return make_error("无法移走无法读取的助手配置文件 " + path_text(file));
}

}  // namespace

// Declaring the destructor leaves the struct without an implicit move, so moving a record copies
// its key and both records wipe their own.
SaveProfileInput::~SaveProfileInput() {
  if (api_key) wipe_secret(*api_key);
}

ordered_json to_json(const AssistantProfile& profile) {
  ordered_json out;
  out["id"] = profile.id;
  out["name"] = profile.name;
  out["apiUrl"] = profile.api_url;
  out["model"] = profile.model;
  out["hasApiKey"] = profile.has_api_key;
  return out;
}

fs::path assistant_store_file() {
  return desk_data_dir() / "desk-assistant-v1.json";
}

std::optional<AssistantStore> store_from_json(const json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto version = version_from_json(document);
  const std::string* active = string_member(document, "active_profile_id");
  const auto profiles = document.find("profiles");
  if (!version || !active || profiles == document.end() || !profiles->is_array()) {
    return std::nullopt;
  }
  AssistantStore store{*version, *active, {}};
  for (const json& value : *profiles) {
    auto profile = profile_from_json(value);
    // One bad entry refuses the whole document; a save then moves the file aside instead of
    // writing it back without that profile.
    if (!profile) return std::nullopt;
    store.profiles.push_back(std::move(*profile));
  }
  return store;
}

// The profile record has no member for the key itself, so only the flag goes into this file.
json store_to_json(const AssistantStore& store) {
  json profiles = json::array();
  for (const auto& profile : store.profiles) {
    profiles.push_back({{"apiUrl", profile.api_url},
                        {"hasApiKey", profile.has_api_key},
                        {"id", profile.id},
                        {"model", profile.model},
                        {"name", profile.name}});
  }
  return {{"active_profile_id", store.active_profile_id},
          {"profiles", std::move(profiles)},
          {"version", store.version}};
}

AssistantStore load_assistant_store() {
  if (!check_desk_data_dir(false)) return default_store();
  if (auto document = read_json_file(assistant_store_file())) {
    if (auto store = store_from_json(*document)) return std::move(*store);
  }
  return default_store();
}

std::string new_profile_id() {
  std::array<unsigned char, 16> bytes{};
  random_bytes(bytes.data(), bytes.size());
  // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become binary
  // 10, the variant: 0xAB turns into 0x4B, and 0xFF into 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  std::array<char, 37> text{};
  std::snprintf(text.data(), text.size(),
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text.data();
}

std::vector<AssistantProfile> get_assistant_profiles() {
  AssistantStore store = load_assistant_store();
  // The flag in the file dates from the last save; the key may have come or gone since, so it is
  // looked up again.
  for (auto& profile : store.profiles) profile.has_api_key = api_key_exists(profile.id);
  return std::move(store.profiles);
}

Result<AssistantProfile> save_assistant_profile(const SaveProfileInput& input) {
  if (auto checked = check_desk_data_dir(true); !checked) return std::move(checked).take_error();
  StoreForSave loaded = load_store_for_save();
  const std::string id = input.id ? *input.id : new_profile_id();
  // An id that gives no key path is refused here, before the key or the store file is touched.
  if (!assistant_key_path(id)) return make_error(refused_profile_id_text());
  // A missing or empty key leaves the stored one as it is, so a profile can be edited without
  // entering its key again. The key is written before the store: if that fails, the store file
  // stays unchanged.
  if (input.api_key && !input.api_key->empty()) {
    if (auto written = write_api_key(id, *input.api_key); !written) {
      return std::move(written).take_error();
    }
  }
  AssistantProfile profile{id, input.name, input.api_url, input.model, api_key_exists(id)};

  auto& profiles = loaded.store.profiles;
  const auto same_id = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const AssistantProfile& p) { return p.id == id; });
  // Replacing in place keeps the profile's position in the list; a new id goes to the end.
  if (same_id != profiles.end())
    *same_id = profile;
  else
    profiles.push_back(profile);
  loaded.store.active_profile_id = id;

  const fs::path file = assistant_store_file();
  if (loaded.move_aside_first) {
    // Done only once the id and key are accepted, so a save refused earlier leaves the file under
    // its name. If the move fails, the save stops before the write below could replace that file.
    if (auto moved = move_aside(file); !moved) return std::move(moved).take_error();
  }
  if (auto written = write_json_file(file, store_to_json(loaded.store)); !written) {
    return std::move(written).take_error();
  }
  return profile;
}

ActiveProfileWithKey active_profile_with_key() {
  AssistantStore store = load_assistant_store();
  ActiveProfileWithKey found;
  const auto active =
      std::find_if(store.profiles.begin(), store.profiles.end(),
                   [&](const AssistantProfile& p) { return p.id == store.active_profile_id; });
  // The active id may name no stored profile; the outcome then keeps its initial
  // no_active_profile.
  if (active == store.profiles.end()) return found;
  found.profile = std::move(*active);
  auto key = read_api_key(found.profile.id);
  if (!key) {
    // The profile is already filled in at this point, so the caller can still tell which one lacks
    // a key.
    found.outcome = ActiveProfileWithKey::Outcome::no_key;
    return found;
  }
  found.outcome = ActiveProfileWithKey::Outcome::found;
  found.api_key = std::move(*key);
  return found;
}

}  // namespace velune
