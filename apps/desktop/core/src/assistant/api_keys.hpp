#pragma once
// One file per profile holding its API key, protected for the current user.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/data_protection.hpp"

namespace velune {

// desk_data_dir/credentials/assistant/<id>.key, or nothing for an id that would not name a
// file directly inside that directory ("/", "\", ":" or a NUL character in it, or a name the
// system takes for a device, such as "NUL" on Windows).
std::optional<std::filesystem::path> assistant_key_path(const std::string& id);

// The refusal for an id without a key path.
std::string refused_profile_id_text();

// The key, unprotected; a key stored in the clear is read when it is UTF-8 text. Nothing when
// the file is missing or unreadable or the id has no key path.
std::optional<std::string> read_api_key(const std::string& id);

// Protects the key and replaces the key file through a temporary file and a rename; the key
// file is readable by the owner only, as are its directories.
Status write_api_key(const std::string& id, const std::string& key);

// Why a key file that exists gives no key: it is sealed under a master key that cannot be
// reached now. Nothing when there is no sealed key file.
std::optional<std::string> unreadable_key_text(const std::string& id);

// Whether the key file exists (a metadata query on it succeeds).
bool api_key_exists(const std::string& id);

// Where the fallback master key lives and how long the Secret Service is waited for.
platform::ProtectionOptions key_protection_options();

}  // namespace velune
