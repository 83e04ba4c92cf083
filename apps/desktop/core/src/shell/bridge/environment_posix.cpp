#include "shell/bridge/environment.hpp"

#include <cstdlib>
#include <cstring>

#include "build_info.hpp"

namespace velune::shell {

bool automation_allowed(bool built_in, const char* value) {
  return built_in && value && std::strcmp(value, "1") == 0;
}

bool automation_requested() {
  return automation_allowed(build_info::automation, std::getenv("VELUNE_DESK_AUTOMATION"));
}

bool dev_server_requested() {
#if defined(VELUNE_DESK_DEV_SERVER) && !defined(NDEBUG)
  const char* value = std::getenv("VELUNE_DESK_DEV_SERVER");
  return value && std::strcmp(value, "1") == 0;
#else
  return false;
#endif
}

void prepare_environment(bool automation) {
  // A session manager's client id for a program it autostarts. GTK drops it when the application
  // starts, so that children do not inherit it, and needs it only to register with the session
  // manager, which this application does not do. Dropped here, before any thread runs, so that
  // nothing changes the environment once the first screen's queries have begun to read it.
  ::unsetenv("DESKTOP_AUTOSTART_ID");
  if (automation) return;
  ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace velune::shell
