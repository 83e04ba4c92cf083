// Time the core adds to one assistant_chat call in agent mode over the loopback server's own
// response time: a store of five profiles, the active one with a sealed key, a 2,000-entry
// workspace and a configuration summary.
//
//   chat_overhead [RUNS]            keys sealed under the master key file (no Secret Service)
//   chat_overhead --keyring [RUNS]  keys sealed under the session's Secret Service, e.g.
//     dbus-run-session -- sh -c 'echo -n pw | gnome-keyring-daemon --unlock \
//       --components=secrets >/dev/null; sleep 1; build/bench/chat_overhead --keyring'
//
// The server's own response time is a bare POST of the same body and headers through the
// same HTTP client; the difference is the store, the key, the workspace walk, the summary,
// the prompt and body, and the reading of the reply. On a busy machine run it under
// `nice -n -10` (as root): the scheduler otherwise dominates the medians.

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assistant/api_keys.hpp"
#include "assistant/chat.hpp"
#include "assistant/profile_store.hpp"
#include "common/file_io.hpp"
#include "platform/data_protection.hpp"
#include "workspace/workspace.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double median, p90, low;
};

Figures summarize(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front()};
}

double time_ms(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const char* name, const Figures& f) {
  std::printf("  %-40s median %8.3f ms  p90 %8.3f  min %8.3f\n", name, f.median, f.p90, f.low);
}

// 10 directories of 199 files each: 2,000 entries at depth 2.
void make_workspace(const fs::path& root) {
  for (int d = 0; d < 10; ++d) {
    const fs::path dir = root / ("module" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 199; ++f) std::ofstream(dir / ("source_file_" + std::to_string(f) + ".ts"));
  }
}

void prepare_environment(const fs::path& root, bool keyring) {
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::unsetenv("VELUNE_CONFIG_DIR");
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    ::unsetenv(proxy);
  }
  if (!keyring)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  fs::create_directories(root / "home" / ".velune");
  std::ofstream(root / "home" / ".velune" / "settings.json")
      << R"({"permissions":{"defaultMode":"trustedOps"}})";
}

}  // namespace

int main(int argc, char** argv) {
  const bool keyring = argc > 1 && std::strcmp(argv[1], "--keyring") == 0;
  const int runs_arg = keyring ? 2 : 1;
  const int runs = argc > runs_arg ? std::max(10, std::atoi(argv[runs_arg])) : 200;

  std::string scratch = (fs::temp_directory_path() / "velune-bench-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) return 1;
  const fs::path root = scratch;
  prepare_environment(root, keyring);

  httplib::Server server;
  std::atomic<long long> handler_ns{0};
  const std::string reply =
      R"({"choices":[{"index":0,"message":{"role":"assistant","content":"好的，已经看过工作区。"},"finish_reason":"stop"}]})";
  server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    const auto start = Clock::now();
    res.set_content(reply, "application/json");
    handler_ns +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/v1";

  make_workspace(root / "workspace");
  (void)velune::set_workspace_cwd((root / "workspace").string());
  for (int i = 0; i < 4; ++i) {
    (void)velune::save_assistant_profile(
        {"other-" + std::to_string(i), "Other", base, "m", "sk-other"});
  }
  auto saved = velune::save_assistant_profile(
      {std::nullopt, "Bench", base, "gpt-4o-mini", "sk-bench-0123456789"});
  if (!saved.ok()) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
    return 1;
  }
  const auto key_file = velune::read_file_bytes(*velune::assistant_key_path(saved.value().id));
  const auto source = velune::platform::protected_data_source(key_file.value_or(""));
  const char* sealed_by = !source ? "nothing (stored in the clear?)"
                          : *source == velune::platform::MasterKeySource::secret_service
                              ? "the Secret Service"
                              : "the master key file";

  const std::string prompt = velune::build_system_prompt("agent");
  const std::string body = velune::chat_request_body(prompt, "工作区里有哪些模块？", "gpt-4o-mini");
  velune::platform::HttpRequest bare;
  bare.method = "POST";
  bare.url = velune::chat_completions_url(base);
  bare.body = body;
  bare.headers = {{"Authorization", "Bearer sk-bench-0123456789"},
                  {"Content-Type", "application/json"}};

  // Interleaved so that drift in the machine's load touches every figure alike.
  std::vector<double> chat, plain, key, walk, body_ms, reply_ms;
  for (int i = 0; i < runs + 10; ++i) {
    std::string built_prompt;
    std::string built_body;
    velune::Result<velune::platform::HttpResponse> response = velune::make_error("");
    const double c = time_ms([] { (void)velune::assistant_chat("工作区里有哪些模块？", "agent"); });
    const double p = time_ms([&] { response = velune::platform::http_request(bare); });
    const double k = time_ms([] { (void)velune::active_profile_with_key(); });
    const double w = time_ms([&] { built_prompt = velune::build_system_prompt("agent"); });
    const double b = time_ms([&] {
      built_body = velune::chat_request_body(built_prompt, "工作区里有哪些模块？", "gpt-4o-mini");
    });
    const double r = time_ms([&] { (void)velune::chat_reply(response.value()); });
    if (i < 10) continue;  // warm-up
    chat.push_back(c);
    plain.push_back(p);
    key.push_back(k);
    walk.push_back(w);
    body_ms.push_back(b);
    reply_ms.push_back(r);
  }
  std::vector<double> added;
  for (std::size_t i = 0; i < chat.size(); ++i) added.push_back(chat[i] - plain[i]);

  std::printf(
      "assistant_chat, agent mode: %d runs, %zu workspace entries, request body %zu bytes,\n"
      "key sealed by %s\n",
      runs, velune::list_workspace_files(2).value().size(), body.size(), sealed_by);
  print("assistant_chat (whole call)", summarize(chat));
  print("bare POST of the same request", summarize(plain));
  print("added by the core (paired difference)", summarize(added));
  print("  store and key (active_profile_with_key)", summarize(key));
  print("  workspace walk, summary, prompt", summarize(walk));
  print("  request body", summarize(body_ms));
  print("  reading the reply", summarize(reply_ms));
  std::printf("  server handler itself: mean %.4f ms\n",
              static_cast<double>(handler_ns.load()) / 1e6 / (2.0 * (runs + 10)));

  server.stop();
  listener.join();
  fs::remove_all(root);
  return 0;
}
