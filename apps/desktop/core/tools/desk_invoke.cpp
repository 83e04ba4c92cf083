// desk-invoke: drives the application's command table from a shell.
//
//   desk-invoke COMMAND [ARGS_JSON]   one call; prints the value (exit 0) or the error (exit 1)
//   desk-invoke                       a session: one JSON request per input line, answers and
//                                     events as JSON lines on standard output

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "commands/core.hpp"
#include "common/compact_json.hpp"
#include "common/json_document.hpp"
#include "common/text.hpp"
#include "platform/secret_text.hpp"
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

// Standard input read line by line into a buffer of our own, which is wiped as it is
// consumed: a line may carry an API key (save_assistant_profile), and the C library's buffer of
// the stream would keep it. Reads go straight to the descriptor.
class LineReader {
 public:
  ~LineReader() { velune::platform::wipe_text(m_buffer); }

  // The next line without its line feed; false at the end of input (a last line without a
  // line feed is still given).
  bool next(std::string& line) {
    for (;;) {
      const std::size_t end = m_buffer.find('\n', m_start);
      if (end != std::string::npos) {
        line.assign(m_buffer, m_start, end - m_start);
        m_start = end + 1;
        return true;
      }
      compact();
      char chunk[65536];
      const long got = velune::tools::read_standard_input(chunk, sizeof chunk);
      if (got <= 0) {
        if (m_start >= m_buffer.size()) return false;
        line.assign(m_buffer, m_start, std::string::npos);
        m_start = m_buffer.size();
        return true;
      }
      const auto size = static_cast<std::size_t>(got);
      if (m_buffer.size() + size > m_buffer.capacity()) grow(m_buffer.size() + size);
      m_buffer.append(chunk, size);
      velune::platform::wipe_memory(chunk, size);
    }
  }

 private:
  // Moves what is left to the front and wipes what was consumed.
  void compact() {
    const std::size_t left = m_buffer.size() - m_start;
    std::memmove(m_buffer.data(), m_buffer.data() + m_start, left);
    velune::platform::wipe_memory(m_buffer.data() + left, m_buffer.size() - left);
    m_buffer.resize(left);
    m_start = 0;
  }
  // A larger buffer gets the content; the old one is wiped before it is freed.
  void grow(std::size_t size) {
    std::string larger;
    larger.reserve(std::max(size, 2 * m_buffer.capacity()));
    larger.assign(m_buffer);
    velune::platform::wipe_text(m_buffer);
    m_buffer = std::move(larger);
  }

  std::string m_buffer;
  std::size_t m_start = 0;
};

ordered_json bad_request(ordered_json id) {
  return ordered_json{
      {"id", std::move(id)},
      {"err", "bad request: expected {\"id\": N, \"cmd\": \"name\", \"args\": {...}}"}};
}

int run_session() {
  LineWriter out;
  StdoutEventSink events(out);
  velune::Core core(events);
  LineReader input;
  std::string line;
  while (input.next(line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Too deep to copy and write back safely: refused like any other bad request.
    // A line that carries a key is parsed so that the parser's buffers keep no copy of it, and
    // what the handling of it left on this thread's stack is wiped once it is handed on.
    struct WipeStackAfter {
      bool secret;
      ~WipeStackAfter() {
        if (secret) velune::platform::wipe_stack_below();
      }
    } wipe_after{velune::args::text_carries_secrets(line)};
    json request(json::value_t::discarded);
    if (!velune::json_nesting_exceeds(line)) {
      if (wipe_after.secret) {
        if (auto parsed = velune::parse_json_wiping(line)) request = std::move(*parsed);
      } else {
        request = json::parse(line, nullptr, false);
      }
    }
    if (request.is_discarded()) {
      // A line that is a request but for its characters is answered with its own id.
      if (auto repaired = velune::repair_json_characters(line)) {
        json readable = json::parse(repaired->text, nullptr, false);
        if (readable.is_object() && readable.contains("id")) {
          out.write(ordered_json{{"id", ordered_json(readable["id"])},
                                 {"err", "bad request: " + repaired->problem}});
          velune::platform::wipe_text(line);
          continue;
        }
      }
    }
    // The line may carry a key (save_assistant_profile): what was read is wiped; the request
    // goes on in `request`, whose arguments the dispatcher wipes after the call.
    velune::platform::wipe_text(line);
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
