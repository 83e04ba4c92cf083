// Core overheads: what get_velune_info adds beyond its child runs and its request, and the
// workspace listing of a 100,000-entry tree against `find` with the same pruning and bounds.
//
//   core_bench [RUNS]
//
// The CLI is a tiny native stand-in (bench/core/standin_velune.c), at VELUNE_BIN and on PATH
// so that both of the command's runs happen, and the registry a loopback server: the child runs
// and the request cost little and vary little. Each run times PAIRS pairs of the command and
// of the same runs and request alone (side by side, as the command makes them), interleaved, and
// reports the median of the paired differences. Prints one BENCH line per run and measure, and log
// lines prefixed "core:".

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli/info.hpp"
#include "cli/paths.hpp"
#include "cli/process.hpp"
#include "common/app_handle.hpp"
#include "platform/http.hpp"
#include "workspace/workspace.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPairs = 100;

template <class Body>
double time_ms(Body&& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void bench(const char* row, const char* measure, double value, const char* unit) {
  std::printf("BENCH\t%s\t%s\t%.3f\t%s\n", row, measure, value, unit);
  std::fflush(stdout);
}

// 50 directories x 50 subdirectories x 40 files, plus pruned noise at every level.
void make_tree(const fs::path& root) {
  for (int a = 0; a < 50; ++a) {
    const fs::path da = root / ("dir" + std::to_string(a));
    for (int b = 0; b < 50; ++b) {
      const fs::path db = da / ("sub" + std::to_string(b));
      fs::create_directories(db);
      for (int c = 0; c < 40; ++c) std::ofstream(db / ("file" + std::to_string(c) + ".txt"));
    }
    fs::create_directories(da / "node_modules" / "pkg");
    fs::create_directories(da / ".git" / "objects");
  }
}

// A private home with the stand-in CLI at VELUNE_BIN and as `velune` on PATH.
void make_sandbox(const fs::path& root) {
  const fs::path bin = root / "bin";
  fs::create_directories(root / "home");
  fs::create_directories(bin);
  fs::copy_file(VELUNE_BENCH_STANDIN_CLI, bin / "velune");
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("VELUNE_CONFIG_DIR", (root / "config").c_str(), 1);
  ::setenv("VELUNE_BIN", (bin / "velune").c_str(), 1);
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  ::unsetenv("VELUNE_DESK_DOWNLOAD_SERVER");
}

void bench_info(int runs, const velune::AppHandle& app, const std::string& registry) {
  const auto cli = velune::locate_velune_cli(app);
  velune::platform::HttpRequest request;
  request.url = registry + "/velune/latest";
  request.timeout = std::chrono::seconds(30);
  // Side by side, as the command runs them: the difference is then what the command adds, not
  // what running them together saves.
  const auto parts = [&] {
    auto installed = std::async(std::launch::async, [] {
      (void)velune::platform::run_captured({"velune", "--version"});
    });
    auto latest =
        std::async(std::launch::async, [&] { (void)velune::platform::http_request(request); });
    (void)velune::run_cli_captured(cli, "--version");
    installed.get();
    latest.get();
  };
  const auto info = velune::get_velune_info(app);
  if (!info.installed_version || !info.npm_latest) {
    std::fprintf(stderr, "core: get_velune_info did not reach the stand-in CLI and registry\n");
    std::exit(1);
  }
  for (int i = 0; i < 5; ++i) {  // warm-up
    (void)velune::get_velune_info(app);
    parts();
  }
  for (int run = 0; run < runs; ++run) {
    std::vector<double> whole, alone, difference;
    for (int i = 0; i < kPairs; ++i) {
      const double w = time_ms([&] { (void)velune::get_velune_info(app); });
      const double p = time_ms(parts);
      whole.push_back(w);
      alone.push_back(p);
      difference.push_back(w - p);
    }
    bench("Core", "get_velune_info overhead", median(difference), "ms");
    std::printf(
        "core: get_velune_info %.3f ms, its two runs and request alone %.3f ms (medians of %d)\n",
        median(whole), median(alone), kPairs);
  }
}

void bench_listing(int runs, const fs::path& tree) {
  (void)velune::set_workspace_cwd(tree.string());
  const std::string find = "exec find '" + tree.string() +
                           "' -mindepth 1 -maxdepth 3 \\( -name '.*' -o -name target -o -name "
                           "node_modules \\) -prune -o -print > /dev/null";
  std::size_t entries = 0;
  (void)velune::list_workspace_files(2);  // warm the directory cache for both
  for (int run = 0; run < runs; ++run) {
    bench("Core", "listing",
          time_ms([&] { entries = velune::list_workspace_files(2).value().size(); }), "ms");
    bench("Core", "find", time_ms([&] { (void)std::system(find.c_str()); }), "ms");
  }
  std::printf("core: listing at depth 2 gives %zu entries\n", entries);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string scratch = (fs::temp_directory_path() / "velune-bench-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) return 1;
  const fs::path root = scratch;
  make_sandbox(root);

  // A loopback registry that answers at once.
  httplib::Server registry;
  registry.Get("/velune/latest", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"velune","version":"9.9.9"})", "application/json");
  });
  const int port = registry.bind_to_any_port("127.0.0.1");
  std::thread server([&] { registry.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ::setenv("VELUNE_DESK_NPM_REGISTRY", base.c_str(), 1);

  velune::NullEventSink sink;
  const velune::AppHandle app = velune::make_app_handle(sink);
  bench_info(runs, app, base);

  make_tree(root / "tree");
  bench_listing(runs, root / "tree");

  registry.stop();
  server.join();
  fs::remove_all(root);
  return 0;
}
