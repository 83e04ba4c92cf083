#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>

#include "assistant/secure_bytes.hpp"

namespace velune {

void random_bytes(unsigned char* data, std::size_t size) {
  // The system's preferred generator; it fails only on a broken installation, where an
  // identifier that is not random would be worse than stopping.
  if (BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
      0) {
    std::abort();
  }
}

void wipe_secret(std::string& secret) {
  // The whole buffer: a shorter text may have been written over a longer one.
  SecureZeroMemory(secret.data(), secret.capacity());
}

}  // namespace velune
