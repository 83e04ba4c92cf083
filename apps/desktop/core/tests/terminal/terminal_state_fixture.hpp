#pragma once
// The terminal session in process, with a recording sink, for the state tests of both systems.

#include <cstdint>
#include <string>

#include "common/app_handle.hpp"
#include "support/terminal_events.hpp"
#include "support/test_env.hpp"
#include "terminal/terminal_state.hpp"

namespace velune {

class TerminalStateTest : public testing::SandboxTest {
 protected:
  void use_cli(const std::string& path) { set_env("VELUNE_BIN", path); }
  // A session on pipes, in the sandbox.
  TerminalStart on_pipes() const {
    return {root().string(), platform::SessionDevice::pipes, std::nullopt};
  }
  Result<std::uint64_t> spawn() { return spawn_velune_terminal(m_app, m_state, on_pipes()); }

  testing::TerminalRecorder m_sink;  // declared first: outlives the readers of m_state
  AppHandle m_app = make_app_handle(m_sink);
  TerminalState m_state;
};

}  // namespace velune
