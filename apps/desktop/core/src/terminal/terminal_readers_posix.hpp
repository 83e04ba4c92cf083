#pragma once
// The POSIX reader's pump, for the POSIX files and their tests.

#include <cstdint>
#include <string_view>

#include "common/event_sink.hpp"

namespace velune {

// pump_terminal_reads over a file descriptor, waiting in poll() so that `stop_fd` (when >= 0)
// becoming readable stops it. Does not close `fd`.
void pump_terminal_stream(EventSink& events, int fd, std::string_view stream, int stop_fd,
                          std::uint64_t session = 0);

}  // namespace velune
