#pragma once

#include <filesystem>
#include <optional>

#include "build_info.hpp"
#include "common/event_sink.hpp"
#include "common/folder_chooser.hpp"

namespace velune {

// What a command may ask of the application: where it is installed and where events go.
struct AppHandle {
  EventSink& events;
  // Directory of the running executable; nothing when the system cannot say.
  std::optional<std::filesystem::path> executable_dir;
  // Where packaged resources are installed (<prefix>/share/velune-desk).
  std::optional<std::filesystem::path> resource_dir;
  // The core's source directory on the machine that built it; empty skips the development
  // copy of the CLI.
  std::filesystem::path project_dir = build_info::project_dir;
  // The window's folder chooser; none without a window (desk-invoke, tests).
  FolderChooser* folders = nullptr;
};

// Fills the directories from /proc/self/exe.
AppHandle make_app_handle(EventSink& events);

}  // namespace velune
