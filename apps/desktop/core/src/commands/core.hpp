#pragma once
// The core as a front end sees it: the one object a window shell, desk-invoke or a benchmark
// builds, hands the page's calls to and keeps until the process ends.
//
// It holds everything the commands act on: the application handle (bound to the front end's
// event sink), the embedded terminal session, the dispatcher with its threads, and the
// first-screen warm-up. A front end plugs in only what differs between front ends: where events
// go (the sink given here) and how an answer reaches its own thread (the reply of each call).
//
// Portable and toolkit-free: no GTK, GLib or Win32 type is needed to use it.
//
// A window shell, then:
//   1. makes its event flow (shell/bridge/event_flow.hpp), then `Core core(flow)`;
//   2. once the process's environment is final, `core.warm_first_screen()`;
//   3. makes the window and loads the page;
//   4. hands each command request to `core.submit(...)`, whose reply carries the answer to its
//      main loop (and, when submit() returns true, waits briefly for it there);
//   5. hands the flow's events to the page;
//   6. when the window is gone: closes the flow, `core.shutdown()`, and ends the process.

#include <functional>
#include <memory>
#include <string>

#include "commands/command_result.hpp"
#include "common/event_sink.hpp"
#include "common/folder_chooser.hpp"
#include "common/json.hpp"

namespace velune {

class Core {
 public:
  // Called exactly once per call, on one of the core's threads (never the caller's).
  using Reply = std::function<void(CommandResult)>;

  // `events` receives every event the commands emit, from any thread; it must outlive the
  // Core. The core's threads start here.
  // `folders`, when given, is the window's folder chooser; it too must outlive the Core.
  explicit Core(EventSink& events, FolderChooser* folders = nullptr);
  // Answers every accepted call, joins the core's threads, then stops the terminal session.
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Runs the command `name` with the page's arguments. True when a short wait for the answer
  // without sleeping pays: the call started at once on an idle thread, and the process has the
  // CPUs to spin (a quick command answers within microseconds).
  bool submit(std::string name, json args, Reply reply);

  // Runs the page's first-screen queries now, so their answers are ready (or under way) when
  // the page asks. Call it once, after the last change to the process's environment. The first
  // plain call of each takes its answer if it comes before any other call and the answer is at
  // most 10 s old when the call's turn comes.
  void warm_first_screen();

  // For a process that ends without destroying the Core (joining could wait for a command with
  // no time limit, such as a running update): stops the terminal session and refuses every
  // later start, and ends every maintenance run (its process group asked, then forced), so no
  // child outlives the process.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace velune
