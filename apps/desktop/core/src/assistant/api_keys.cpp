#include "assistant/api_keys.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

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
  return credentials_dir() / "assistant" / (id + ".key");
}

std::string refused_profile_id_text() {
  return "Profile ID 不能包含 /、\\、: 或空字符";
}

platform::ProtectionOptions key_protection_options() {
  return platform::ProtectionOptions{credentials_dir() / "master.key"};
}

std::optional<std::string> read_api_key(const std::string& id) {
  const auto path = assistant_key_path(id);
  if (!path) return std::nullopt;
  auto bytes = read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  if (auto plain = platform::unprotect_data(*bytes, key_protection_options())) {
    return is_valid_utf8(*plain) ? *plain : lossy_utf8(*plain);
  }
  if (is_valid_utf8(*bytes)) return bytes;
  return std::nullopt;
}

Status write_api_key(const std::string& id, const std::string& key) {
  const auto path = assistant_key_path(id);
  if (!path) return make_error(refused_profile_id_text());
  const fs::path dir = path->parent_path();
  if (auto made = create_directories(dir, 0700); !made) return made;
  // Directories made earlier with looser modes are tightened too.
  ::chmod(dir.parent_path().c_str(), 0700);
  ::chmod(dir.c_str(), 0700);

  auto sealed = platform::protect_data(key, key_protection_options());
  if (!sealed) return std::move(sealed).take_error();
  fs::path temp = *path;
  temp += ".tmp";
  Status written = write_file_durably(*path, temp, sealed.value(), 0600, 0700);
  if (!written) ::unlink(temp.c_str());
  return written;
}

bool api_key_exists(const std::string& id) {
  const auto path = assistant_key_path(id);
  struct stat info {};
  return path && ::stat(path->c_str(), &info) == 0;
}

}  // namespace velune
