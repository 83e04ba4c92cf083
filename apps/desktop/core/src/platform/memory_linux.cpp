#include <malloc.h>

#include "platform/memory.hpp"

namespace velune::platform {

void release_free_memory() {
  // glibc trims the free pages inside every arena, not only the main heap's top.
  malloc_trim(0);
}

}  // namespace velune::platform
