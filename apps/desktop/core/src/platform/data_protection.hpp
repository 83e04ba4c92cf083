#pragma once
// Per-user protection of small secrets (the assistant's API keys).
//
// Data is sealed with an authenticated cipher under a per-user master key. The master key
// lives in the Secret Service when one answers within the deadline, otherwise in a file that
// only the user can read. Sealed data starts with a header that tells it apart from text
// stored in the clear and names the master key that sealed it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velune::platform {

struct ProtectionOptions {
  // The fallback master key; its directory is created owner-only when the key is made.
  std::filesystem::path master_key_file;
  // Upper bound for each Secret Service call: a locked or absent keyring can block for long.
  std::chrono::milliseconds secret_service_deadline{3000};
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
