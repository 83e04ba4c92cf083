// Core overheads: what get_velune_info adds beyond its child runs and its request, and the
// workspace listing of a 100,000-entry tree against `find` with the same pruning and bounds.
//
//   core_bench [RUNS]
//
// Prints medians and ranges; run through scripts/bench.

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_handle.hpp"
#include "terminal/workspace.hpp"
#include "velune/info.hpp"
#include "velune/paths.hpp"
#include "velune/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double median, low, high;
};

Figures measure(int runs, const std::function<void()>& body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

void print(const char* name, const Figures& f) {
  std::printf("%-44s median %9.2f ms  range %9.2f .. %9.2f\n", name, f.median, f.low, f.high);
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  std::string scratch = (fs::temp_directory_path() / "velune-bench-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) return 1;
  const fs::path root = scratch;
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  fs::create_directories(root / "home");

  // A loopback registry that answers at once.
  httplib::Server registry;
  registry.Get("/velune/latest", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"velune","version":"9.9.9"})", "application/json");
  });
  const int port = registry.bind_to_any_port("127.0.0.1");
  std::thread server([&] { registry.listen_after_bind(); });
  ::setenv("VELUNE_DESK_NPM_REGISTRY", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);

  velune::NullEventSink sink;
  const velune::AppHandle app = velune::make_app_handle(sink);
  const auto cli = velune::locate_velune_cli(app);

  std::printf("get_velune_info (%d runs, CLI %s)\n", runs, cli.c_str());
  const auto whole = measure(runs, [&] { (void)velune::get_velune_info(app); });
  const auto parts = measure(runs, [&] {
    (void)velune::run_cli_captured(cli, "--version");
    (void)velune::find_on_path("velune");
    httplib::Client client("127.0.0.1", port);
    (void)client.Get("/velune/latest");
  });
  print("  get_velune_info", whole);
  print("  its child run, lookup and request alone", parts);
  std::printf("  overhead (median difference)               %9.2f ms\n", whole.median - parts.median);

  const fs::path tree = root / "tree";
  make_tree(tree);
  velune::set_workspace_cwd(tree.string());
  std::size_t entries = 0;
  std::printf("listing (depth 2, %d runs)\n", runs);
  const auto listing = measure(runs, [&] { entries = velune::list_workspace_files(2).value().size(); });
  const std::string find = "find '" + tree.string() +
                           "' -mindepth 1 -maxdepth 3 \\( -name '.*' -o -name target -o -name "
                           "node_modules \\) -prune -o -print > /dev/null";
  const auto found = measure(runs, [&] { (void)std::system(find.c_str()); });
  print("  list_workspace_files", listing);
  print("  find, same pruning and depth", found);
  std::printf("  entries listed %zu; ratio listing/find %.2f\n", entries,
              listing.median / found.median);

  registry.stop();
  server.join();
  fs::remove_all(root);
  return 0;
}
