/*
 * Reports automation as requested only for a value of exactly "1", and without automation removes
 * WebKit's inspector variables from the process environment.
 */
#include "shell/bridge/environment.hpp"

#include <cstdlib>
#include <cstring>

namespace velune::shell {

bool automation_requested() {
  const char* value = std::getenv("VELUNE_DESK_AUTOMATION");
  return value && std::strcmp(value, "1") == 0;
}

void prepare_environment(bool automation) {
  if (automation) return;
  ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace velune::shell
