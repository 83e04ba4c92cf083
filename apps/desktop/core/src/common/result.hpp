#pragma once
// Errors are values inside the core: a command returns its value or an error, which is a kind
// (for the core's own decisions) and the text the user reads.

#include <string>
#include <utility>
#include <variant>

namespace velune {

// What went wrong, in the few classes the core tells apart; the text says the rest.
enum class ErrorKind {
  failed,            // nothing more specific
  not_found,         // a file, program, entry or command that is not there
  invalid_argument,  // the caller's input refused
  invalid_data,      // a file or an answer that cannot be read as what it should be
  io,                // reading or writing a file or directory failed
  network,           // an HTTP exchange failed, stalled or answered too much
  process,           // a child process could not start, or its run failed
  unavailable,       // a service or library the core needs is missing or not answering
  cancelled,         // stopped on request
};

struct Error {
  ErrorKind kind = ErrorKind::failed;
  std::string text;
};

inline Error make_error(std::string text) {
  return Error{ErrorKind::failed, std::move(text)};
}

inline Error make_error(ErrorKind kind, std::string text) {
  return Error{kind, std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  const std::string& error() const { return std::get<1>(m_state).text; }
  ErrorKind error_kind() const { return std::get<1>(m_state).kind; }
  Error take_error() && { return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)), m_failed(true) {}  // NOLINT

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error.text; }
  ErrorKind error_kind() const { return m_error.kind; }
  Error take_error() && { return std::move(m_error); }

 private:
  Error m_error;
  bool m_failed = false;
};

using Status = Result<void>;

}  // namespace velune
