// Placeholder until the embedded session lands.
#include "terminal/terminal_state.hpp"

namespace velune {

struct TerminalState::Impl {};

TerminalState::TerminalState() : m_impl(std::make_unique<Impl>()) {}
TerminalState::~TerminalState() = default;

namespace {
constexpr const char* kNotYet = "内置终端尚不可用";
}

Status spawn_velune_terminal(const AppHandle&, TerminalState&, const std::optional<std::string>&) {
  return make_error(kNotYet);
}
Status write_velune_terminal(TerminalState&, const std::string&) { return make_error(kNotYet); }
Status stop_velune_terminal(TerminalState&) { return make_error(kNotYet); }

}  // namespace velune
