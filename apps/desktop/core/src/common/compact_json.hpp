#pragma once
// The serializer on the event path: every terminal chunk passes through it.

#include <string>
#include <string_view>

#include "common/json.hpp"

namespace velune {

// Compact text of a value that is safe even if it holds invalid UTF-8 (replaced by U+FFFD).
// Byte for byte what nlohmann's dump(-1) with the replace handler writes, in a fraction of the
// time for text full of control characters such as terminal output.
std::string compact_json(const ordered_json& value);
void append_compact_json(std::string& out, const ordered_json& value);

// Appends `text` as a quoted JSON string, as compact_json writes strings.
void append_json_string(std::string& out, std::string_view text);

}  // namespace velune
