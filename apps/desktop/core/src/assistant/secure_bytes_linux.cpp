#include <sodium.h>

#include "assistant/secure_bytes.hpp"

namespace velune {

void random_bytes(unsigned char* data, std::size_t size) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  randombytes_buf(data, size);  // the system's getrandom source
}

void wipe_secret(std::string& secret) {
  // The whole buffer: a shorter text may have been written over a longer one.
  sodium_memzero(secret.data(), secret.capacity());
}

}  // namespace velune
