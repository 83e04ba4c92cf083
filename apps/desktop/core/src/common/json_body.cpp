#include "common/json_body.hpp"

namespace velune {

Result<json> decode_json_body(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& error) {
    return make_error(std::string("error decoding response body: ") + error.what());
  }
}

}  // namespace velune
