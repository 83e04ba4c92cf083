// Secrets on Windows: memory of their own, locked in the working set where the system allows
// (so it is not written to the page file), wiped with SecureZeroMemory when it goes.
#include <windows.h>

#include "platform/secret_text.hpp"

namespace velune::platform {

char* allocate_secret(std::size_t size) {
  void* data = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (data) VirtualLock(data, size);  // refused past the working-set limit: still usable
  return static_cast<char*>(data);
}

void free_secret(char* data, std::size_t size) {
  SecureZeroMemory(data, size);
  VirtualUnlock(data, size);
  VirtualFree(data, 0, MEM_RELEASE);
}

void wipe_memory(void* data, std::size_t size) {
  SecureZeroMemory(data, size);
}

}  // namespace velune::platform
