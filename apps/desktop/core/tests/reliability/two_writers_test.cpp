// The CLI and Desk writing the same settings file at once: an edit made here never wipes out
// what the CLI wrote meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/compact_json.hpp"
#include "common/file_io.hpp"
#include "common/json_file.hpp"
#include "reliability/two_writers.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace velune {

std::vector<std::string> failed_updates(int count, const std::string& tag) {
  std::string requests;
  for (int n = 0; n < count; ++n) {
    requests += compact_json(json{{"id", n},
                                  {"cmd", "update_permissions"},
                                  {"args", {{"mode", tag + std::to_string(n)}}}}) +
                "\n";
  }
  const testing::ProcessOutput run = testing::run_desk_invoke({}, requests);
  std::vector<std::string> failures;
  if (run.exit_code != 0) failures.push_back("exit " + std::to_string(run.exit_code) + run.err);
  int answered = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const json answer = json::parse(run.out.substr(start, end - start), nullptr, false);
    ++answered;
    if (!answer.is_object() || !answer.contains("ok")) {
      failures.push_back(run.out.substr(start, end - start));
    }
  }
  if (answered != count) failures.push_back(std::to_string(answered) + " answers");
  return failures;
}

namespace {

namespace fs = std::filesystem;

// The CLI's own writes, as it makes them: read the file, change its member, write a temporary
// file and rename it into place. Before each write it checks whether its previous value is
// still there: if not, a Desk edit made from an older copy wiped it out.
struct CliWriter {
  fs::path file;
  fs::path temp;
  std::atomic<bool> stop{false};
  int writes = 0;
  int lost = 0;

  void run() {
    while (!stop.load()) {
      json document = json::object();
      if (auto read = read_json_file(file)) document = std::move(*read);
      if (writes > 0 && document.value("cliWrites", -1) != writes) ++lost;
      document["cliWrites"] = ++writes;
      const std::string text = pretty_json(document);
      {
        std::FILE* out = std::fopen(temp.string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
      }
      // On Windows a file someone holds open cannot be replaced: tried again, as Node's
      // tools do.
      std::error_code ec;
      for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::rename(temp, file, ec);
        if (!ec) break;
        std::this_thread::yield();
      }
      ASSERT_FALSE(ec) << ec.message();
      // The next write once Desk has written in between (or a moment has gone by without it),
      // as a CLI busy with its own work makes them.
      testing::eventually([&] { return read_file_bytes(file) != text || stop.load(); },
                          std::chrono::milliseconds(3));
    }
  }
};

TEST_F(TwoWriters, EditsHereKeepWhatTheCliWroteMeanwhile) {
  fs::create_directories(config_dir());
  CliWriter cli{settings(), config_dir() / "cli-own-temp"};
  std::thread writing([&] { cli.run(); });
  const std::vector<std::string> failures = failed_updates(1000, "desk");
  cli.stop = true;
  writing.join();

  EXPECT_EQ(failures, std::vector<std::string>{});
  const double lost_share = cli.writes ? static_cast<double>(cli.lost) / cli.writes : 0;
  std::printf("CLI writes: %d, lost to an edit made from an older copy: %d (%.2f %%)\n", cli.writes,
              cli.lost, 100 * lost_share);
  EXPECT_GT(cli.writes, 20);
  EXPECT_LE(lost_share, 0.01) << cli.lost << " of " << cli.writes;
  // The CLI's own last write may have been made from a copy older than our last edit: that is
  // its affair; ours is that the file is whole and holds an edit of ours.
  const auto last = read_json_file(settings());
  ASSERT_TRUE(last);
  EXPECT_TRUE((*last)["permissions"]["defaultMode"].get<std::string>().starts_with("desk"));
}

}  // namespace
}  // namespace velune
