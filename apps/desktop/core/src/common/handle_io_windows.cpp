/*
 * Feeds a buffer to WriteFile piece by piece until the handle has taken all of it.
 */
#include <windows.h>

#include <algorithm>

#include "common/handle_io_windows.hpp"

namespace velune {

bool write_whole(void* handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // The count WriteFile takes is 32 bits wide, so a longer buffer goes out in pieces of at most
    // 1 GiB.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return false;
    // Success with zero bytes written would otherwise repeat this loop forever.
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace velune
