/*
 * Takes the arguments from the process's wide command line, ignoring the parameters;
 * program_arguments must run before read_standard_input, which relies on its switch to binary
 * mode.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "common/text_windows.hpp"
#include "program_arguments.hpp"

namespace velune::tools {

std::vector<std::string> program_arguments(int, char**) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  // If parsing fails, wide is null and the result is empty, without even argv[0].
  for (int i = 0; wide && i < count; ++i) args.push_back(wide_to_utf8(wide[i]));
  LocalFree(wide);
  return args;
}

long read_standard_input(char* data, unsigned size) {
  return _read(0, data, size);
}

}  // namespace velune::tools
