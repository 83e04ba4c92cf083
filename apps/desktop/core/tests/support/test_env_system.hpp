#pragma once
// What the test sandbox asks of each system (test_env_posix.cpp, test_env_windows.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "support/test_env.hpp"

namespace velune::testing::sandbox_system {

std::optional<std::string> env_value(const std::string& name);
// Sets, or with nullopt unsets, for this process and the children it starts.
void set_env_value(const std::string& name, const std::optional<std::string>& value);

// A new directory of the test's own under the system's temporary folder; empty on failure.
std::filesystem::path make_temp_root();
// The name of the test's home inside that directory.
std::string home_name();

// Waits for bytes on a pipe end and reads what is there; 0 at its end or on a failure.
std::size_t read_some(platform::PipeEnd::Native pipe, char* buffer, std::size_t size);
std::string read_to_end(platform::PipeEnd::Native pipe);
// Writes all of `bytes` to a pipe end; false when its reader has gone first.
bool write_all(platform::PipeEnd::Native pipe, std::string_view bytes);

// Writes a stand-in CLI at `path` in the system's own form; returns the path to run.
std::filesystem::path write_stand_in(const std::filesystem::path& path, const StandInPlan& plan);

}  // namespace velune::testing::sandbox_system
