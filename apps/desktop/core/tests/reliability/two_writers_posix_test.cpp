// Two Desk processes writing the same settings file at once (desk-invoke beside the window): no
// call fails and no reader ever sees a partial file.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.hpp"
#include "common/json_file.hpp"
#include "reliability/two_writers.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

// Reads the file over and over until told to stop; what it saw that was not a whole document.
struct Reader {
  fs::path file;
  std::atomic<bool> stop{false};
  std::vector<std::string> partial;
  int reads = 0;

  void run() {
    while (!stop.load()) {
      // Read as the CLI reads: open, read, close (sharing delete on Windows, as Node does).
      const auto bytes = read_file_bytes(file);
      if (!bytes) continue;  // not made yet
      ++reads;
      if (json::parse(*bytes, nullptr, false).is_discarded()) partial.push_back(*bytes);
    }
  }
};

TEST_F(TwoWriters, TwoSessionsUpdatingAtOnceAllSucceedAndReadersSeeOnlyWholeFiles) {
  constexpr int kCalls = 400;
  Reader reader{settings()};
  std::thread reading([&] { reader.run(); });
  std::vector<std::string> failures_a;
  std::vector<std::string> failures_b;
  std::thread a([&] { failures_a = failed_updates(kCalls, "a"); });
  std::thread b([&] { failures_b = failed_updates(kCalls, "b"); });
  a.join();
  b.join();
  reader.stop = true;
  reading.join();

  EXPECT_EQ(failures_a, std::vector<std::string>{});
  EXPECT_EQ(failures_b, std::vector<std::string>{});
  EXPECT_EQ(reader.partial.size(), 0u) << "first: " << reader.partial.front().size() << " bytes";
  EXPECT_GT(reader.reads, 0);
  const auto last = read_json_file(settings());
  ASSERT_TRUE(last);
  const std::string mode = (*last)["permissions"]["defaultMode"].get<std::string>();
  EXPECT_TRUE(mode == "a" + std::to_string(kCalls - 1) || mode == "b" + std::to_string(kCalls - 1))
      << mode;
  EXPECT_EQ(testing::names_in(config_dir()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace velune
