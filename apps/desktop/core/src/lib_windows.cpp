// The start-up routine of the Windows build: the core, the WebView2 window over it, and the
// report of a failed start.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "commands/core.hpp"
#include "common/text_windows.hpp"
#include "lib.hpp"
#include "platform/process.hpp"
#include "shell/bridge/app_context.hpp"
#include "shell/bridge/bridge_protocol.hpp"
#include "shell/bridge/startup_failure.hpp"
#include "shell/bridge/url_policy.hpp"
#include "shell/win32/window_shell.hpp"

namespace velune {

namespace {

// Ends at once: a command may still run without a time limit, and joining it would keep the
// process alive after its window is gone.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

std::filesystem::path executable_dir() {
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (length == 0 || length >= std::size(buffer)) return {};
  return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

void restart() {
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  if (length > 0 && length < std::size(buffer)) {
    const std::string exe = wide_to_utf8(std::wstring_view(buffer, length));
    (void)platform::launch_detached({exe});
  }
  PostQuitMessage(0);
}

}  // namespace

void run_app() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  const shell::AppContext context = shell::build_context_or_exit(shell::embedded_assets());
  shell::win32::UiThread ui;
  shell::EventFlow flow;  // made on the UI thread, which delivers and never waits in emit()
  // Made once this process knows it shows the window: a start that hands over starts no
  // threads and runs no command.
  std::optional<Core> core;

  shell::win32::WindowServices services;
  auto loader = shell::win32::loader_environment_factory(executable_dir());
  if (loader) services.environment = std::move(loader).value();
  services.submit = [&core](std::string name, json args, std::function<void(std::string)> answer) {
    core->submit(
        std::move(name), std::move(args),
        [answer = std::move(answer)](CommandResult result) { answer(shell::answer_text(result)); });
  };
  services.restart = restart;
#ifndef NDEBUG
  services.developer = true;
#endif

  shell::win32::RunOutcome outcome;
  if (!loader) {
    outcome.error = loader.error();
  } else {
    outcome = shell::win32::run_window(context, flow, ui, std::move(services),
                                       shell::win32::kInstanceName, [&] {
                                         core.emplace(flow);
                                         core->warm_first_screen();
                                       });
  }
  // Closing the window ends the process as on Linux, the terminal session stopped.
  flow.close();
  if (core) core->shutdown();
  if (outcome.ok) end_process(0);
  end_process(shell::report_startup_failure(outcome.error, true));
}

}  // namespace velune
