/*
 * Decodes a response body through parse_json_document and turns a refusal into an invalid_data
 * error that explains the fault.
 */
#include "common/json_body.hpp"

#include <string>

#include "common/json_document.hpp"

namespace velune {

Result<json> decode_json_body(std::string_view body) {
  JsonFault fault;
  std::string detail;
  if (auto document = parse_json_document(body, fault, &detail)) return std::move(*document);
  switch (fault) {
    case JsonFault::byte_order_mark:
      detail = "a byte-order mark precedes the JSON value";
      break;
    case JsonFault::invalid_utf8:
      detail = "the body is not valid UTF-8";
      break;
    case JsonFault::too_deep:
      detail = "arrays and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      break;
    // A syntax fault keeps the parser's words, already in `detail`; the faults above leave it
    // empty, so each sets its own text.
    default:
      break;
  }
  return make_error(ErrorKind::invalid_data, "error decoding response body: " + detail);
}

}  // namespace velune
