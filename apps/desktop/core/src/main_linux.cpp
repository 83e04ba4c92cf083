/*
 * Hands control to run_app(), which never returns, so main needs no return.
 */
#include "lib.hpp"

int main() {
  velune::run_app();
}
