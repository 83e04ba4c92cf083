#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velune {

// The platform's folder chooser, provided by a window shell: the window's own dialog, shown on
// its UI thread without blocking it. Commands ask for it from their own threads.
class FolderChooser {
 public:
  using Done = std::function<void(std::optional<std::string> chosen)>;
  virtual ~FolderChooser() = default;
  // Shows the chooser, opening at `start` when that is a directory, and calls `done` exactly
  // once, from any thread: with the chosen directory's path (UTF-8), or nothing when the user
  // closed it without choosing or the window went away.
  virtual void choose_folder(const std::string& start, Done done) = 0;
};

}  // namespace velune
