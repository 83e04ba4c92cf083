#include <malloc.h>

#include "platform/memory.hpp"

namespace velune::platform {

void release_free_memory() {
  // The C runtime's heap gives its free pages back to the system.
  _heapmin();
}

}  // namespace velune::platform
