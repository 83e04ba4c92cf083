#pragma once
// A request made by another process, and what that process answers: the framing both sides
// share. Windows makes every request that carries a secret header in a short-lived helper
// process (desk-http.exe), so that the copies the system's HTTP client keeps of the header end
// with it.
//
// The request goes to the helper's input as a row of fields (each a 4-byte little-endian length
// and its bytes); the answer comes back as frames (a type byte, a 4-byte little-endian length,
// the payload): the head once, the body's pieces as they arrive, then the end or the failure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/http.hpp"
#include "platform/secret_text.hpp"

namespace velune::platform::relay {

// What the helper reads: `open` holds everything but the secret headers, which are in `secret`,
// in memory that is wiped when it goes. Sent as `open` followed by `secret`. The stop and the
// piece handler stay with the caller.
struct EncodedRequest {
  std::string open;
  SecretText secret;
};
EncodedRequest encode_request(const HttpRequest& request);
// The request the helper makes; refused when the bytes are not what encode_request writes.
Result<HttpRequest> decode_request(std::string_view bytes);

enum class FrameType : char { head = 'H', piece = 'P', done = 'D', failed = 'F' };

struct Frame {
  FrameType type;
  std::string payload;
};

// Status and content type, before the first piece.
std::string head_frame(const HttpResponse& head);
std::string piece_frame(std::string_view piece);
// The end of a request that succeeded: its head and redirect target (the body came in pieces).
std::string done_frame(const HttpResponse& response);
std::string failed_frame(const Error& error);

// Status, content type and redirect target of a head or done frame; nothing when garbled.
std::optional<HttpResponse> read_head(std::string_view payload);
// The error of a failed frame; nothing when garbled.
std::optional<Error> read_failure(std::string_view payload);

// Cuts the helper's output into frames as it arrives.
class FrameReader {
 public:
  // A frame longer than `max_payload` or of an unknown type makes the output garbled.
  explicit FrameReader(std::size_t max_payload) : m_max_payload(max_payload) {}

  void add(std::string_view bytes);
  // The next whole frame, if one has arrived.
  std::optional<Frame> next();
  bool garbled() const { return m_garbled; }
  // Bytes of a frame not yet whole.
  bool partial() const { return m_read < m_pending.size(); }

 private:
  std::size_t m_max_payload;
  std::string m_pending;
  std::size_t m_read = 0;  // bytes of m_pending already handed out as frames
  bool m_garbled = false;
};

}  // namespace velune::platform::relay
