#pragma once
// A tool's command line as UTF-8 texts, with standard streams whose lines end in a bare line feed
// on every system (program_arguments_<system>.cpp).

#include <cerrno>
#include <string>
#include <vector>

namespace velune::tools {

// argv[0] included. On Windows read through the wide command line (the narrow argv is in the
// ANSI code page), and standard input and output switched to binary mode.
std::vector<std::string> program_arguments(int argc, char** argv);

// Reads what standard input has, up to `size` bytes, straight from its descriptor (no stream
// buffer keeps a copy); 0 at its end, -1 on a failure.
long read_standard_input(char* data, unsigned size);

}  // namespace velune::tools
