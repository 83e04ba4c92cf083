#pragma once

#include <memory>
#include <optional>
#include <string>

#include "commands/app_handle.hpp"
#include "common/result.hpp"

namespace velune {

// The one embedded CLI session; see terminal_state.cpp.
class TerminalState {
 public:
  TerminalState();
  ~TerminalState();
  TerminalState(const TerminalState&) = delete;
  TerminalState& operator=(const TerminalState&) = delete;

  struct Impl;
  Impl& impl() { return *m_impl; }

 private:
  std::unique_ptr<Impl> m_impl;
};

Status spawn_velune_terminal(const AppHandle& app, TerminalState& state,
                             const std::optional<std::string>& cwd);
Status write_velune_terminal(TerminalState& state, const std::string& data);
Status stop_velune_terminal(TerminalState& state);

}  // namespace velune
