#pragma once
// A private home for each test: HOME, the XDG folders and every server setting point into a
// fresh temporary directory, so no test touches the real home or the network.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velune::testing {

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// What a stand-in CLI does for one first argument.
struct CliAnswer {
  std::string out;
  std::string err{};  // written after `out`
  int exit_code = 0;
  bool echo_arguments = false;  // first prints each argument on a line of its own
};

// Everything a stand-in CLI does: wait for a file or some time, then answer.
struct StandInPlan {
  std::optional<std::filesystem::path> gate;
  int sleep_ms = 0;
  std::map<std::string, CliAnswer> answers;
  CliAnswer otherwise;
};

class SandboxTest : public ::testing::Test {
 public:
  const std::filesystem::path& root() const { return m_root; }
  const std::filesystem::path& home() const { return m_home; }
  std::filesystem::path data_dir() const;    // where desk_data_dir() points
  std::filesystem::path config_dir() const;  // where velune_config_dir() points

 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets (or with nullopt unsets) a variable until the test ends.
  void set_env(const std::string& name, std::optional<std::string> value);

  // Writes a file (creating parents) and returns its path.
  std::filesystem::path write_file(const std::filesystem::path& path, const std::string& bytes,
                                   bool executable = false);

  // Stores `cwd` as the workspace the way an earlier version (or a hand edit) left it, without
  // the checks of set_workspace_cwd: for a stored directory that has gone since.
  void store_workspace(const std::string& cwd);

  // Writes an executable "#!/bin/sh" script with this body and returns its path.
  std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);

  // Stand-in CLIs in the platform's own form (a script, or a program beside its instructions);
  // run the returned path. This one answers as `answers` says for its first argument, and as
  // `otherwise` for any other first argument or none.
  std::filesystem::path write_answering_cli(const std::filesystem::path& path,
                                            const std::map<std::string, CliAnswer>& answers,
                                            const CliAnswer& otherwise = {});
  // These two print `output` exactly and exit 0. The first waits until the file `gate`
  // exists, the second for `seconds`.
  std::filesystem::path write_gated_cli(const std::filesystem::path& path,
                                        const std::filesystem::path& gate,
                                        const std::string& output);
  std::filesystem::path write_slow_cli(const std::filesystem::path& path, int seconds,
                                       const std::string& output);

 private:
  // Each system's part: the test's own user folders where the system has more than HOME.
  void use_own_user_folders();

  std::filesystem::path m_root;
  std::filesystem::path m_home;
  std::map<std::string, std::optional<std::string>> m_saved;
};

// The file's bytes; empty when it cannot be opened or its read fails (a /proc entry of a process
// that has just ended).
std::string read_file(const std::filesystem::path& path);

// The names in a directory, sorted; empty when it cannot be read.
std::vector<std::string> names_in(const std::filesystem::path& dir);

// Failures that each system words its own way.
enum class SystemFailure {
  kMissingProgram,    // a child's program is not there
  kMissingDirectory,  // a child's working directory is not there
  kInvalidArgument,   // e.g. a NUL inside a path or an argument
  kBrokenPipe,        // a write to a pipe whose reader has gone
};
// The system's words for it, as the core passes them on.
std::string system_words(SystemFailure failure);

// How many rounds of a loop that starts one process per round to run here: `rounds` where a
// start takes milliseconds, a tenth of it where it takes nearer half a second (Windows under
// Wine), so the suite stays within its time.
int process_rounds(int rounds);

struct ProcessOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs desk-invoke with the given arguments and standard input (environment inherited). With
// `kill_after`, it is killed (SIGKILL, TerminateProcess) that long after its input was written.
ProcessOutput run_desk_invoke(const std::vector<std::string>& args, const std::string& input = "",
                              std::optional<std::chrono::microseconds> kill_after = std::nullopt);

}  // namespace velune::testing
