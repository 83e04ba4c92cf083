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

// Reads a pipe end to its end; writes all of `bytes` to one, stopping when its reader has gone.
std::string read_to_end(platform::PipeEnd::Native pipe);
void write_all(platform::PipeEnd::Native pipe, std::string_view bytes);

// Writes a stand-in CLI at `path` in the system's own form; returns the path to run.
std::filesystem::path write_stand_in(const std::filesystem::path& path, const StandInPlan& plan);

}  // namespace velune::testing::sandbox_system
