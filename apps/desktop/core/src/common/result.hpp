/*
 * Carries either a value or an error text as a return value. Both convert implicitly, so a
 * function can return its value or make_error(...) directly, and callers test the result before
 * taking either side. The void form has no value to hold, so it keeps a flag beside the text.
 */
#pragma once
// Errors are values inside the core: a command returns its value or an error text.

#include <string>
#include <utility>
#include <variant>

namespace velune {

struct Error {
  std::string text;
};

inline Error make_error(std::string text) {
  return Error{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On a failed Result this throws std::bad_variant_access, as error() does on a successful one.
  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  const std::string& error() const { return std::get<1>(m_state).text; }
  Error take_error() && { return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // The flag alone marks failure, so an error with empty text still counts as one.
  Result(Error error) : m_error(std::move(error.text)), m_failed(true) {}  // NOLINT

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error; }
  Error take_error() && { return Error{std::move(m_error)}; }

 private:
  std::string m_error;
  bool m_failed = false;
};

using Status = Result<void>;

}  // namespace velune
