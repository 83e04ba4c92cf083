#pragma once

#include <string>
#include <string_view>

namespace velune {

// The charset parameter of a Content-Type value, lower-cased; empty when there is none.
std::string content_type_charset(std::string_view content_type);

// A response body as text: decoded with the charset that the content type names (UTF-8 when
// it names none or one unknown here; a byte-order mark takes precedence), each invalid
// sequence replaced by U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace velune
