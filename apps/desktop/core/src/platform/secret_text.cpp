/*
 * Holds secret text in buffers from the system's secret allocator and clears the traces it leaves
 * in ordinary strings and on the stack. Each buffer has one owner, is one byte larger than its
 * capacity for the NUL, and goes back with that same full size.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/secret_text.hpp"

namespace velune::platform {

SecretText::SecretText(SecretText&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
  }
  return *this;
}

void SecretText::append(std::string_view text) {
  if (text.empty()) return;
  if (m_size + text.size() > m_capacity) {
    // At least doubles: 3 bytes added to a full 10 give a capacity of 20, so 21 bytes are
    // requested.
    const std::size_t capacity = std::max(m_size + text.size(), 2 * m_capacity);
    char* grown = allocate_secret(capacity + 1);
    // Thrown before the old buffer is touched, so the existing text survives.
    if (!grown) throw std::bad_alloc();
    if (m_size > 0) std::memcpy(grown, m_data, m_size);
    if (m_data) free_secret(m_data, m_capacity + 1);
    m_data = grown;
    m_capacity = capacity;
  }
  std::memcpy(m_data + m_size, text.data(), text.size());
  m_size += text.size();
  m_data[m_size] = '\0';
}

void SecretText::release() {
  if (m_data) free_secret(m_data, m_capacity + 1);
  m_data = nullptr;
  m_size = 0;
  m_capacity = 0;
}

void wipe_text(std::string& text) {
  wipe_memory(text.data(), text.capacity());
  text.clear();
}

// Inlined, the array would join the caller's frame instead of covering the finished calls' frames.
[[gnu::noinline]] void wipe_stack_below() {
  char scratch[128 * 1024];
  wipe_memory(scratch, sizeof scratch);
}

}  // namespace velune::platform
