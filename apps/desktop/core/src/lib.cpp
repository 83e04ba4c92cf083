// Placeholder start-up until the window shell lands.
#include "lib.hpp"

#include <cstdio>
#include <cstdlib>

namespace velune {

void run_app() {
  std::fputs("velune-desk: the window is not built yet; use build/bin/desk-invoke\n", stderr);
  std::exit(1);
}

}  // namespace velune
