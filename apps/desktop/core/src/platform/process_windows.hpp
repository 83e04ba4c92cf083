#pragma once
// Pieces of the Windows process backend shared by its two files; not for other callers.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace velune::platform {

// The system's words for a Win32 error code, as an Error: not found for a missing file or path,
// an invalid argument for ERROR_INVALID_PARAMETER, `otherwise` for any other code.
Error win32_error(unsigned long code, ErrorKind otherwise = ErrorKind::process);
// For the error of the last failed Win32 call on this thread.
Error last_win32_error();

// The parent's environment block (NAME=VALUE\0...\0) with `additions` set, names compared
// without case; sorted by name without case as CreateProcessW expects. A name that is empty
// or holds "=" or a NUL, or a value holding a NUL, is refused.
Result<std::wstring> merged_environment(
    std::wstring_view parent_block,
    const std::vector<std::pair<std::string, std::string>>& additions);

// Whether the system runs this program through cmd.exe (a ".bat" or ".cmd" file).
bool is_batch_file(std::string_view program);

}  // namespace velune::platform
