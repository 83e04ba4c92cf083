// desk-invoke: drives the application's command table from a shell.
//
//   desk-invoke COMMAND [ARGS_JSON]   one call; prints the value (exit 0) or the error (exit 1)
//   desk-invoke                       a session: one JSON request per input line, answers and
//                                     events as JSON lines on standard output

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "commands/core.hpp"
#include "common/compact_json.hpp"
#include "common/json_document.hpp"
#include "common/text.hpp"
#include "program_arguments.hpp"

namespace {

using velune::json;
using velune::ordered_json;

// Writes whole lines to standard output; shared by the answers and the events.
class LineWriter {
 public:
  void write(const ordered_json& value) {
    std::string line;
    velune::append_compact_json(line, value);
    write_line(std::move(line));
  }

  // `line` is one compact JSON value without its line feed.
  void write_line(std::string line) {
    line += '\n';
    std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex m_mutex;
};

// Events go straight to standard output: when the reader of our output is slow, the write
// blocks and so does the emitting thread, which is the back-pressure the core expects.
class StdoutEventSink final : public velune::EventSink {
 public:
  explicit StdoutEventSink(LineWriter& out) : m_out(out) {}
  // {"event":...,"payload":...}, written straight from the payload without copying it.
  void emit(std::string_view event, const ordered_json& payload) override {
    std::string line = "{\"event\":";
    velune::append_json_string(line, event);
    line += ",\"payload\":";
    velune::append_compact_json(line, payload);
    line += '}';
    m_out.write_line(std::move(line));
  }

 private:
  LineWriter& m_out;
};

int usage(const std::string& problem) {
  std::cerr << "desk-invoke: " << problem << "\n"
            << "usage: desk-invoke COMMAND [ARGS_JSON]\n"
            << "       desk-invoke            (session: JSON requests on standard input)\n";
  return 2;
}

// Runs one call through the core, as the window would, and waits for its answer.
velune::CommandResult dispatch_and_wait(velune::Core& core, std::string name, json args) {
  std::promise<velune::CommandResult> answer;
  auto future = answer.get_future();
  core.submit(std::move(name), std::move(args),
              [&answer](velune::CommandResult result) { answer.set_value(std::move(result)); });
  return future.get();
}

// A single call prints exactly one line: its events go nowhere.
int run_once(const std::string& name, const std::string& text) {
  json args = json::object();
  if (!text.empty()) {
    if (velune::json_nesting_exceeds(text)) return usage("ARGS_JSON is nested too deeply");
    args = json::parse(text, nullptr, false);
    if (args.is_discarded()) return usage("ARGS_JSON is not valid JSON");
    if (!args.is_object()) return usage("ARGS_JSON must be a JSON object");
  }
  velune::NullEventSink no_events;
  velune::Core core(no_events);
  auto result = dispatch_and_wait(core, name, std::move(args));
  const ordered_json line = result ? std::move(result.value()) : ordered_json(result.error());
  std::cout << velune::compact_json(line) << std::endl;
  return result ? 0 : 1;
}

ordered_json bad_request(ordered_json id) {
  return ordered_json{
      {"id", std::move(id)},
      {"err", "bad request: expected {\"id\": N, \"cmd\": \"name\", \"args\": {...}}"}};
}

int run_session() {
  LineWriter out;
  StdoutEventSink events(out);
  velune::Core core(events);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Too deep to copy and write back safely: refused like any other bad request.
    json request = velune::json_nesting_exceeds(line) ? json(json::value_t::discarded)
                                                      : json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      out.write(bad_request(nullptr));
      continue;
    }
    ordered_json id = request.contains("id") ? ordered_json(request["id"]) : ordered_json(nullptr);
    const bool has_args = request.contains("args");
    if (!request.contains("cmd") || !request["cmd"].is_string() ||
        (has_args && !request["args"].is_object())) {
      out.write(bad_request(std::move(id)));
      continue;
    }
    json args = has_args ? std::move(request["args"]) : json::object();
    core.submit(request["cmd"].get<std::string>(), std::move(args),
                [&out, id](velune::CommandResult result) {
                  ordered_json answer;
                  answer["id"] = id;
                  if (result)
                    answer["ok"] = std::move(result.value());
                  else
                    answer["err"] = result.error();
                  out.write(answer);
                });
  }
  return 0;  // the core's destructor waits for the outstanding answers
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = velune::tools::program_arguments(argc, argv);
  if (args.size() <= 1) return run_session();
  const std::string& first = args[1];
  if (first == "-h" || first == "--help") {
    usage("drives the Velune Desk command table");
    return 0;
  }
  if (args.size() > 3) return usage("too many arguments");
  return run_once(first, args.size() == 3 ? args[2] : "");
}
