// desk-invoke: drives the application's command table from a shell.
//
//   desk-invoke COMMAND [ARGS_JSON]   one call; prints the value (exit 0) or the error (exit 1)
//   desk-invoke                       a session: one JSON request per input line, answers and
//                                     events as JSON lines on standard output

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/dispatcher.hpp"
#include "common/json_file.hpp"

namespace {

using velune::json;
using velune::ordered_json;

// Writes whole lines to standard output; shared by the answers and the events.
class LineWriter {
 public:
  void write(const ordered_json& value) {
    const std::string line = velune::compact_json(value) + "\n";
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
  void emit(std::string_view event, const ordered_json& payload) override {
    ordered_json line;
    line["event"] = event;
    line["payload"] = payload;
    m_out.write(line);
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

int run_once(velune::CommandContext& context, const std::string& name, const std::string& text) {
  json args = json::object();
  if (!text.empty()) {
    args = json::parse(text, nullptr, false);
    if (args.is_discarded()) return usage("ARGS_JSON is not valid JSON");
  }
  auto result = velune::run_command_safely(context, name, args);
  if (result) {
    std::cout << velune::compact_json(result.value()) << std::endl;
    return 0;
  }
  std::cout << velune::compact_json(ordered_json(result.error())) << std::endl;
  return 1;
}

int run_session(velune::CommandContext& context, LineWriter& out) {
  velune::Dispatcher dispatcher(context);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    json request = json::parse(line, nullptr, false);
    ordered_json id = nullptr;
    if (request.is_object() && request.contains("id")) id = ordered_json(request["id"]);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
        !request["cmd"].is_string()) {
      out.write(ordered_json{{"id", id}, {"err", "bad request: expected {\"id\", \"cmd\", \"args\"}"}});
      continue;
    }
    json args = request.contains("args") ? request["args"] : json::object();
    dispatcher.submit(request["cmd"].get<std::string>(), std::move(args),
                      [&out, id](velune::CommandResult result) {
                        ordered_json answer;
                        answer["id"] = id;
                        if (result) answer["ok"] = std::move(result.value());
                        else answer["err"] = result.error();
                        out.write(answer);
                      });
  }
  return 0;  // the dispatcher's destructor waits for the outstanding answers
}

}  // namespace

int main(int argc, char** argv) {
  LineWriter out;
  StdoutEventSink events(out);
  velune::AppHandle app = velune::make_app_handle(events);
  velune::TerminalState terminal;
  velune::CommandContext context{app, terminal};

  if (argc == 1) return run_session(context, out);
  const std::string first = argv[1];
  if (first == "-h" || first == "--help") {
    usage("drives the Velune Desk command table");
    return 0;
  }
  if (argc > 3) return usage("too many arguments");
  return run_once(context, first, argc == 3 ? argv[2] : "");
}
