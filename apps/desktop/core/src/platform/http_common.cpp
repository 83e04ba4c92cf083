/*
 * Holds the parts of an HTTP exchange that do not depend on the client library: checking a
 * request, stopping it from another thread and wording its failures. check_http_request returns
 * the first problem it meets, or an empty Status when it finds none. HttpStop guards its flag and
 * its wake callback with one mutex, so whichever of stop() and set_wake() comes second runs the
 * callback.
 */
#include "platform/http_common.hpp"
#include "common/text.hpp"
#include "common/wording.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace velune::platform {

namespace {

// The range shuts out spaces, control characters, DEL and bytes from 0x80 up; a colon would end
// the name early. Taking unsigned char keeps high bytes from comparing as negative.
bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return c > 0x20 && c < 0x7F && c != ':';
  });
}

// Tab is the one control character let through. Refusing CR and LF keeps a value from ending its
// line and starting another header. An empty value passes, and so do bytes from 0x80 up, which
// is_ascii tests separately.
bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

// Refused on every system alike: curl sends bytes outside ASCII as they are, while WinHTTP's
// wide header calls carry ISO-8859-1, so the same value would reach the server differently.
bool is_ascii(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c >= 0x80; });
}

}  // namespace

Status check_http_request(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (!is_header_name(name))
      return make_error(ErrorKind::invalid_argument, words(Message::http_header_name_invalid));
    // The name has passed its own check by now, so it can go into the error text.
    if (!is_header_value(value)) {
      return make_error(ErrorKind::invalid_argument,
                        words(Message::http_header_value_invalid, {name}));
    }
    if (!is_ascii(value)) {
      return make_error(ErrorKind::invalid_argument,
                        words(Message::http_header_value_not_ascii, {name}));
    }
  }
  for (const auto& [name, value] : request.secret_headers) {
    if (!is_header_name(name))
      return make_error(ErrorKind::invalid_argument, words(Message::http_header_name_invalid));
    // The null test must come first, since the value is reached through the pointer. The error
    // names the header and leaves the secret value out.
    if (!value || !is_header_value(value->view())) {
      return make_error(ErrorKind::invalid_argument,
                        words(Message::http_header_value_invalid, {name}));
    }
    if (!is_ascii(value->view())) {
      return make_error(ErrorKind::invalid_argument,
                        words(Message::http_header_value_not_ascii, {name}));
    }
  }
  // A C string ends at the first NUL, so a client taking one would see a shortened URL.
  if (request.url.find('\0') != std::string::npos) return os_error(EINVAL);
  return {};
}

bool stop_requested(const HttpRequest& request) {
  return request.stop && request.stop->stopped();
}

std::string body_too_large_text(std::size_t limit) {
  // The shift turns bytes into whole MiB: 64u << 20 reads as 64, and any fraction is dropped.
  return words(Message::http_body_too_large, {std::to_string(limit >> 20)});
}

std::string stall_text(std::chrono::milliseconds limit) {
  // The cast truncates, so 1500 ms is told as 1 second, while 500 ms gives 0 and is told in
  // milliseconds.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return seconds > 0 ? words(Message::http_stalled_seconds, {std::to_string(seconds)})
                     : words(Message::http_stalled_milliseconds, {std::to_string(limit.count())});
}

void HttpStop::stop() {
  std::lock_guard lock(m_mutex);
  if (m_stopped) return;
  // Nothing resets this flag, so a stopped object stays stopped for any later request that uses
  // it.
  m_stopped = true;
  // Runs with the mutex held, so the callback must not call back into this object, or it would
  // deadlock.
  if (m_wake) m_wake();
}

bool HttpStop::stopped() const {
  std::lock_guard lock(m_mutex);
  return m_stopped;
}

void HttpStop::set_wake(std::function<void()> wake) {
  std::lock_guard lock(m_mutex);
  m_wake = std::move(wake);
  if (m_stopped && m_wake) m_wake();  // a stop that came first still wakes
}

void HttpStop::clear_wake() {
  // Waits for a wake already running under the lock; once this returns, the old callback is not
  // called again, so what it uses can go away.
  std::lock_guard lock(m_mutex);
  m_wake = nullptr;
}

std::string http_stopped_text() {
  return words(Message::http_stopped);
}

std::string http_reason_phrase(long status) {
  struct Reason {
    long status;
    const char* phrase;
  };
  static constexpr Reason kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A code missing from the table, such as 306, falls through to the fixed text below.
  for (const auto& reason : kReasons) {
    if (reason.status == status) return reason.phrase;
  }
  return "<unknown status code>";
}

}  // namespace velune::platform
