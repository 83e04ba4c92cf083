// Files the application writes survive a kill -9 at any moment, a full file system and a
// read-only configuration directory: the target is always the old or the new complete document.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "assistant/api_keys.hpp"
#include "common/compact_json.hpp"
#include "common/json_file.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// A desk-invoke session fed with `requests` and killed with SIGKILL after `delay`.
void run_and_kill(const std::string& requests, std::chrono::microseconds delay) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::close(input[1]);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::execl(VELUNE_DESK_INVOKE, VELUNE_DESK_INVOKE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  // The requests fit in the pipe buffer; the session keeps reading them after we stop writing.
  (void)!::write(input[1], requests.data(), requests.size());
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

struct Target {
  const char* name;
  std::function<std::string(int)> request;  // the n-th write
  std::function<fs::path(const testing::SandboxTest&)> file;
  std::function<std::string(int)> value;  // what the n-th write leaves in the file
};

class DurableFiles : public testing::SandboxTest {};

TEST_F(DurableFiles, KillNineDuringWritesLeavesTheOldOrTheNewDocument) {
  // Long values widen the window in which a write is under way.
  const auto big = [](int n) { return std::to_string(n) + std::string(30000, 'x'); };
  const std::vector<Target> targets = {
      {"update_permissions",
       [&](int n) {
         return R"({"id":)" + std::to_string(n) +
                R"(,"cmd":"update_permissions","args":{"mode":")" + big(n) + "\"}}\n";
       },
       [](const testing::SandboxTest& t) { return t.config_dir() / "settings.json"; },
       [&](int n) {
         return pretty_json(json{{"permissions", {{"defaultMode", big(n)}}}});
       }},
      {"set_workspace_cwd",
       [&](int n) {
         return R"({"id":)" + std::to_string(n) + R"(,"cmd":"set_workspace_cwd","args":{"cwd":")" +
                big(n) + "\"}}\n";
       },
       [](const testing::SandboxTest& t) { return t.data_dir() / "workspace.json"; },
       [&](int n) {
         return pretty_json(json{{"cwd", big(n)}});
       }},
  };

  std::mt19937 random(20261216);
  int kills = 0;
  for (const auto& target : targets) {
    std::set<std::string> allowed;
    for (int round = 0; round < 250; ++round) {
      std::string requests;
      for (int n = round * 4; n < round * 4 + 4; ++n) {
        requests += target.request(n);
        allowed.insert(target.value(n));
      }
      run_and_kill(requests, std::chrono::microseconds(random() % 6000));
      ++kills;
      const fs::path file = target.file(*this);
      if (!fs::exists(file)) continue;  // killed before the first write finished
      const std::string content = testing::read_file(file);
      ASSERT_TRUE(allowed.contains(content))
          << target.name << " round " << round << ": partial or foreign content of "
          << content.size() << " bytes";
    }
  }
  EXPECT_EQ(kills, 500);
}

TEST_F(DurableFiles, KillNineDuringProfileSavesLeavesAWholeStoreAndAWholeKey) {
  // No Secret Service here: keys are sealed under the master key file, which is made once.
  set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
  const auto name = [](int n) { return "Profile " + std::to_string(n) + std::string(30000, 'n'); };
  const auto key = [](int n) { return "sk-" + std::to_string(n) + std::string(200, 'k'); };
  const fs::path store = data_dir() / "desk-assistant-v1.json";

  std::mt19937 random(20261217);
  std::set<std::string> names;
  std::set<std::string> keys;
  for (int round = 0; round < 500; ++round) {
    std::string requests;
    for (int n = round * 4; n < round * 4 + 4; ++n) {
      const json profile = {{"id", "p1"},
                            {"name", name(n)},
                            {"apiUrl", "http://127.0.0.1:9"},
                            {"model", "m"},
                            {"apiKey", key(n)}};
      requests +=
          compact_json(json{
              {"id", n}, {"cmd", "save_assistant_profile"}, {"args", {{"profile", profile}}}}) +
          "\n";
      names.insert(name(n));
      keys.insert(key(n));
    }
    run_and_kill(requests, std::chrono::microseconds(random() % 20000));
    if (fs::exists(store)) {
      const json document = json::parse(testing::read_file(store), nullptr, false);
      ASSERT_FALSE(document.is_discarded()) << "round " << round << ": the store is not whole";
      ASSERT_TRUE(names.contains(document["profiles"][0]["name"].get<std::string>()))
          << "round " << round;
    }
    if (api_key_exists("p1")) {
      const auto stored = read_api_key("p1");
      ASSERT_TRUE(stored && keys.contains(*stored)) << "round " << round << ": the key is lost";
    }
  }
  EXPECT_TRUE(fs::exists(store));
}

// Runs a shell script in a private mount namespace (needs root, as in CI).
int in_mount_namespace(const std::string& script) {
  const std::string command = "unshare -m sh -c '" + script + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

bool can_mount() {
  return in_mount_namespace("mount -t tmpfs -o size=16k tmpfs /mnt") == 0;
}

TEST_F(DurableFiles, AFullFileSystemAndAReadOnlyDirectoryGiveClearErrorsAndKeepTheOldFiles) {
  if (!can_mount()) GTEST_SKIP() << "needs root to mount a tmpfs in a private namespace";
  const fs::path config = root() / "cfg";
  fs::create_directories(config / ".velune");
  write_file(config / ".velune" / "settings.json", R"({"keep": true})");
  set_env("VELUNE_CONFIG_DIR", config.string());
  const std::string invoke = VELUNE_DESK_INVOKE;
  const std::string huge(64 * 1024, 'm');

  struct Case {
    const char* mount;
    std::string args;
    const char* expected;
  };
  const Case cases[] = {
      {"size=32k", R"({"mode":")" + huge + "\"}", "No space left on device"},
      {"ro", R"({"mode":"trustedOps"})", "Read-only file system"},
  };
  for (const auto& c : cases) {
    // The tmpfs replaces the directory inside the namespace: copy the file in first.
    const std::string out = (root() / "out.txt").string();
    const std::string script =
        "cp " + (config / ".velune" / "settings.json").string() + " /tmp/velune-keep.json && " +
        "mount -t tmpfs -o size=32k tmpfs " + (config / ".velune").string() +
        " && cp /tmp/velune-keep.json " + (config / ".velune" / "settings.json").string() + " && " +
        (std::string(c.mount) == "ro"
             ? "mount -o remount,ro " + (config / ".velune").string() + " && "
             : "") +
        invoke + " update_permissions \"$(cat " + (root() / "args.json").string() + ")\" > " + out +
        "; cat " + (config / ".velune" / "settings.json").string() + " >> " + out + "; ls -a " +
        (config / ".velune").string() + " >> " + out;
    write_file(root() / "args.json", c.args);
    in_mount_namespace(script);
    const std::string output = testing::read_file(out);
    EXPECT_NE(output.find(c.expected), std::string::npos)
        << c.mount << ": " << output.substr(0, 300);
    EXPECT_NE(output.find(R"({"keep": true})"), std::string::npos)
        << c.mount << ": old file changed";
    EXPECT_EQ(output.find("settings.tmp"), std::string::npos) << c.mount << ": temporary file left";
  }
}

}  // namespace
}  // namespace velune
