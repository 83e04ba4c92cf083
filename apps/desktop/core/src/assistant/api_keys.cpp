#include "assistant/api_keys.hpp"

#include <string_view>

#include "assistant/secure_bytes.hpp"
#include "common/file_io.hpp"
#include "common/text.hpp"
#include "platform/app_dirs.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

fs::path credentials_dir() {
  return desk_data_dir() / "credentials";
}

// A NUL would cut the name short when it reaches the system.
constexpr std::string_view kRefusedIdCharacters{"/\\:\0", 4};

}  // namespace

std::optional<fs::path> assistant_key_path(const std::string& id) {
  if (id.find_first_of(kRefusedIdCharacters) != std::string::npos) return std::nullopt;
  // The key would go to the device, or nowhere, and the device would read as a key.
  if (names_a_device(id + ".key")) return std::nullopt;
  return credentials_dir() / "assistant" / (id + ".key");
}

std::string refused_profile_id_text() {
  return "Profile ID 不能包含 /、\\、: 或空字符，也不能是系统保留的设备名";
}

platform::ProtectionOptions key_protection_options() {
  return platform::ProtectionOptions{credentials_dir() / "master.key"};
}

std::optional<std::string> read_api_key(const std::string& id) {
  const auto path = assistant_key_path(id);
  if (!path || !check_desk_data_dir(false)) return std::nullopt;
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  if (auto plain = platform::unprotect_data(*bytes, key_protection_options())) {
    std::string key = is_valid_utf8(*plain) ? std::move(*plain) : lossy_utf8(*plain);
    wipe_secret(*plain);
    return key;
  }
  if (is_valid_utf8(*bytes)) return bytes;
  return std::nullopt;
}

Status write_api_key(const std::string& id, const std::string& key) {
  const auto path = assistant_key_path(id);
  if (!path) return make_error(refused_profile_id_text());
  const fs::path dir = path->parent_path();
  if (auto checked = check_desk_data_dir(true); !checked) return checked;
  // Directories made earlier with looser modes are tightened too, never through a link
  // someone else planted.
  if (auto made = ensure_own_directory(dir.parent_path(), true, 077); !made) return made;
  if (auto made = ensure_own_directory(dir, true, 077); !made) return made;

  platform::ProtectionOptions options = key_protection_options();
  // A key the keyring protected is never moved to the weaker file key behind the user's back.
  if (auto existing = read_file_bytes(*path)) {
    options.keep_secret_service =
        platform::protected_data_source(*existing) == platform::MasterKeySource::secret_service;
  }
  auto sealed = platform::protect_data(key, options);
  if (!sealed) return std::move(sealed).take_error();
  return write_file_durably(*path, sealed.value(), 0600, 0700);
}

std::optional<std::string> unreadable_key_text(const std::string& id) {
  const auto path = assistant_key_path(id);
  if (!path || !check_desk_data_dir(false)) return std::nullopt;
  const auto bytes = read_file_bytes(*path);
  const auto source = bytes ? platform::protected_data_source(*bytes) : std::nullopt;
  if (!source) return std::nullopt;
  if (*source == platform::MasterKeySource::secret_service) {
    return "API Key 由系统钥匙环保护，但钥匙环当前不可用、已锁定或没有及时响应，无法读取；"
           "请解锁钥匙环后重试";
  }
  return "API Key 无法解密：主密钥文件缺失或与之不符；请重新保存 API Key";
}

bool api_key_exists(const std::string& id) {
  const auto path = assistant_key_path(id);
  std::error_code ec;
  return path && check_desk_data_dir(false) && fs::exists(*path, ec);
}

}  // namespace velune
