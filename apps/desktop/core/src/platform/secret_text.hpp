#pragma once
// Text that must not outlive its use: kept in memory of its own, left out of core dumps
// where the system allows, and wiped when it goes.

#include <cstddef>
#include <string>
#include <string_view>

namespace velune::platform {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) { append(text); }
  ~SecretText() { release(); }
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Adds text; a larger buffer gets the old content and the old one is wiped.
  void append(std::string_view text);
  std::string_view view() const { return {m_data, m_size}; }
  // NUL-terminated, for interfaces that take C strings.
  const char* c_str() const { return m_data ? m_data : ""; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

 private:
  void release();

  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;  // bytes available for text, the NUL not counted
};

// Overwrites a string's whole buffer, its unused tail included, in a way the compiler may not
// leave out, and empties it.
void wipe_text(std::string& text);

// Overwrites the part of the calling thread's stack that calls just made left behind (the
// deepest 128 KiB below the caller): what they held in locals, a secret among them, is gone.
void wipe_stack_below();

// Each system's memory for secrets (secret_text_<system>.cpp): at least `size` bytes; nothing
// when none can be had. Freed memory is wiped first.
char* allocate_secret(std::size_t size);
void free_secret(char* data, std::size_t size);
void wipe_memory(void* data, std::size_t size);

}  // namespace velune::platform
