// Files the application writes survive a kill -9 at any moment: the target is always the old
// or the new complete document.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "assistant/api_keys.hpp"
#include "common/compact_json.hpp"
#include "common/file_io.hpp"
#include "common/json_file.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// A desk-invoke session fed with `requests` and killed after `delay`; the session keeps
// reading what is in the pipe after we stop writing.
void run_and_kill(const std::string& requests, std::chrono::microseconds delay) {
  const testing::ProcessOutput run = testing::run_desk_invoke({}, requests, delay);
  ASSERT_NE(run.exit_code, -1) << "desk-invoke did not start: " << run.err;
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
  // A workspace must be an existing directory: long names, within every system's path limit.
  const auto workspace = [this](int n) {
    return root() / (std::to_string(n) + std::string(150, 'w'));
  };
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
         fs::create_directories(workspace(n));
         return compact_json(json{{"id", n},
                                  {"cmd", "set_workspace_cwd"},
                                  {"args", {{"cwd", workspace(n).string()}}}}) +
                "\n";
       },
       [](const testing::SandboxTest& t) { return t.data_dir() / "workspace.json"; },
       [&](int n) {
         return pretty_json(json{{"cwd", workspace(n).string()}});
       }},
  };

  std::mt19937 random(20261216);
  const int rounds = testing::process_rounds(250);
  int kills = 0;
  std::set<fs::path> strays;
  for (const auto& target : targets) {
    std::set<std::string> allowed;
    for (int round = 0; round < rounds; ++round) {
      std::string requests;
      for (int n = round * 4; n < round * 4 + 4; ++n) {
        requests += target.request(n);
        allowed.insert(target.value(n));
      }
      run_and_kill(requests, std::chrono::microseconds(random() % 6000));
      ++kills;
      const fs::path file = target.file(*this);
      // A killed writer leaves at most its one temporary file (on Linux none while it writes,
      // as the file has no name until it is whole; only a kill in the moment between naming
      // it and the rename can leave one), and never a file of another name.
      for (const std::string& name : testing::names_in(file.parent_path())) {
        if (name == file.filename().string()) continue;
        ASSERT_TRUE(is_temporary_name_for(file, name)) << target.name << ": stray " << name;
        strays.insert(file.parent_path() / name);
      }
      if (!fs::exists(file)) continue;  // killed before the first write finished
      const std::string content = testing::read_file(file);
      ASSERT_TRUE(allowed.contains(content))
          << target.name << " round " << round << ": partial or foreign content of "
          << content.size() << " bytes";
    }
  }
  EXPECT_EQ(kills, 2 * rounds);
  std::printf("%d kills, temporary files left by them: %zu\n", kills, strays.size());
  EXPECT_LE(strays.size(), static_cast<std::size_t>(kills));
  // Once older than any write takes, the next write of the same file removes them.
  for (const fs::path& stray : strays) {
    std::error_code ec;
    fs::last_write_time(stray, fs::file_time_type::clock::now() - kStaleTemporaryAge * 2, ec);
  }
  for (const auto& target : targets) {
    const testing::ProcessOutput run = testing::run_desk_invoke({}, target.request(99999));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(testing::names_in(target.file(*this).parent_path()),
              std::vector<std::string>{target.file(*this).filename().string()});
  }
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
  for (int round = 0; round < testing::process_rounds(500); ++round) {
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

}  // namespace
}  // namespace velune
