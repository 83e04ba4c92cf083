#pragma once
// Random bytes and the wiping of secrets: libsodium on Linux, the system's own calls on Windows.

#include <cstddef>
#include <string>

namespace velune {

// Fills `data` from the system's cryptographic random source.
void random_bytes(unsigned char* data, std::size_t size);

// Overwrites `secret`, its whole buffer, in a way the compiler may not leave out.
void wipe_secret(std::string& secret);

}  // namespace velune
