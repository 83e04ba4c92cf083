// The Windows program's entry: a GUI-subsystem program, so no console window opens.
#include <windows.h>

#include "lib.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  velune::run_app();
}
