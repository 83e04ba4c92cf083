#pragma once
// Names that differ by system and nothing else.

#include <string>
#include <string_view>

namespace velune::platform {

// This system as documents shared between systems name it: "linux" or "windows".
std::string_view system_name();

// The file name of the program called `stem` on this system: `stem` itself, or on Windows with
// ".exe" added.
std::string program_file_name(std::string_view stem);

}  // namespace velune::platform
