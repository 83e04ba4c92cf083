#pragma once
// Per-user protection of small secrets (the assistant's API keys).
//
// Data is sealed with an authenticated cipher under a per-user master key. The master key
// lives in the Secret Service wherever one exists; only where none exists at all does it live
// in a file that only the user can read. A Secret Service that is locked or does not answer
// makes sealing fail with the reason; it never moves a key to the weaker file key. Sealed data
// starts with a header that tells it apart from text stored in the clear and names the master key
// that sealed it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velune::platform {

struct ProtectionOptions {
  // The fallback master key, used only where no Secret Service exists at all (no session bus,
  // or nothing on it provides the service); its directory is created owner-only.
  std::filesystem::path master_key_file;
  // Upper bound for each Secret Service call when sealing, which runs on the thread every
  // command waits on: a locked or slow keyring is refused after this, never bypassed.
  std::chrono::milliseconds secret_service_deadline{3000};
  // Upper bound for opening a key the keyring protects, which runs off that thread and may
  // wait for a person to answer the keyring's unlock prompt.
  std::chrono::milliseconds unlock_deadline{std::chrono::minutes(3)};
  // The data being replaced was sealed under the Secret Service: never seal it under the file
  // key instead, even when the service has gone.
  bool keep_secret_service = false;
};

// Seals `plain`; the failure text never contains `plain`.
Result<std::string> protect_data(std::string_view plain, const ProtectionOptions& options);

// The plain bytes of sealed data, or nothing when `data` is not sealed or cannot be opened
// (wrong or unavailable master key, tampered bytes).
std::optional<std::string> unprotect_data(std::string_view data, const ProtectionOptions& options);

// Whether `data` starts with the sealed-data header.
bool is_protected_data(std::string_view data);

// Where the master key that sealed `data` lives.
enum class MasterKeySource { secret_service, file };
std::optional<MasterKeySource> protected_data_source(std::string_view data);

}  // namespace velune::platform
