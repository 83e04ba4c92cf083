/*
 * Derives the install directories from the running executable's path: /usr/bin/velune-desk gives
 * /usr/bin and /usr/share/velune-desk.
 */
#include "common/app_handle.hpp"

#include <system_error>

namespace velune {

AppHandle make_app_handle(EventSink& events) {
  AppHandle app{events, std::nullopt, std::nullopt};
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // On failure both directories stay empty and no exception is thrown.
  if (!ec && exe.has_parent_path()) {
    app.executable_dir = exe.parent_path();
    // Installed layout: <prefix>/bin/velune-desk and <prefix>/share/velune-desk/.
    app.resource_dir = exe.parent_path().parent_path() / "share" / "velune-desk";
  }
  return app;
}

}  // namespace velune
