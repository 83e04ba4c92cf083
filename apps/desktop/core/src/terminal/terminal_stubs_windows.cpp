// TEMPORARY stand-ins for the session's pipe reader threads and input writer on Windows, until
// their backend over Windows pipe handles is in the tree: a session cannot start.
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_readers.hpp"

namespace velune {

namespace {
const std::string kNotYet = "not available in this Windows build yet";
}  // namespace

TerminalReaders::TerminalReaders() = default;
TerminalReaders::~TerminalReaders() = default;

Status TerminalReaders::start(EventSink&, platform::PipeEnd, std::string, std::uint64_t) {
  return make_error(kNotYet);
}
void TerminalReaders::reap() {}
void TerminalReaders::shutdown() {}

Result<std::unique_ptr<TerminalInput>> TerminalInput::start(platform::PipeEnd) {
  return make_error(kNotYet);
}
TerminalInput::~TerminalInput() = default;
Status TerminalInput::write(std::string_view) {
  return make_error(kNotYet);
}

}  // namespace velune
