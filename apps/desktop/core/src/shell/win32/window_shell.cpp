#include "shell/win32/window_shell.hpp"

#include "shell/win32/single_instance.hpp"

namespace velune::shell::win32 {

RunOutcome run_window(const AppContext& context, EventFlow& flow, UiThread& ui,
                      WindowServices services, std::wstring_view instance_name,
                      const std::function<void()>& started) {
  SingleInstance instance(instance_name);
  if (instance.elsewhere()) return {true, ""};
  if (started) started();
  // A restart's new copy must find the name free, or it would hand over to this one, which is
  // ending.
  if (services.restart) {
    services.restart = [&instance, restart = std::move(services.restart)] {
      instance.release();
      restart();
    };
  }

  DeskWindow window(context, flow, ui, std::move(services));
  if (Status opened = window.open(); !opened) return {false, opened.error()};
  if (!window.startup_error()) {
    pump_messages(
        instance.activation(), [](void* data) { static_cast<DeskWindow*>(data)->present(); },
        &window);
  }
  if (window.startup_error()) return {false, *window.startup_error()};
  return {true, ""};
}

}  // namespace velune::shell::win32
