// Secrets on Linux live in libsodium's guarded allocations: pages of their own between guard
// pages, locked in memory where the limit allows and marked MADV_DONTDUMP, so that a core dump
// of the process does not hold them; sodium_free wipes them.
#include <sodium.h>

#include "platform/secret_text.hpp"

namespace velune::platform {

char* allocate_secret(std::size_t size) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return nullptr;
  return static_cast<char*>(sodium_malloc(size));
}

void free_secret(char* data, std::size_t /*size*/) {
  sodium_free(data);
}

void wipe_memory(void* data, std::size_t size) {
  sodium_memzero(data, size);
}

}  // namespace velune::platform
