#pragma once

#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velune {

// Parses an HTTP response body under the document rule of common/json_document.hpp; the
// failure text says why decoding failed.
Result<json> decode_json_body(std::string_view body);

}  // namespace velune
