/*
 * Turns a request, and the answer to it, into length-prefixed bytes and back. One side calls
 * encode_request, and the other rebuilds the request with decode_request, which reads through
 * Fields in exactly the order the fields were written. The answer goes back through the frame
 * builders, is cut up again by FrameReader, and its payloads are parsed by read_head and
 * read_failure. Writer and reader share no description of the layout, so a field added, dropped or
 * moved on one side must change on the other too.
 */
#include "platform/http_relay.hpp"

#include "common/wording.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace velune::platform::relay {

namespace {

// Tells a helper of another build apart from a garbled request.
constexpr std::string_view kMagic = "velune-http-relay/1";

// Lowest byte first: 300 becomes 2C 01 00 00. The size must fit in 32 bits.
std::string length_bytes(std::size_t size) {
  const auto n = static_cast<std::uint32_t>(size);
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

// Starts at the highest byte, bytes[3], and shifts down to bytes[0]. Without the unsigned cast, a
// byte of 0x80 or more could be sign-extended and spoil the bits above it. The caller makes sure
// that four bytes are there.
std::uint32_t read_length(std::string_view bytes) {
  std::uint32_t n = 0;
  for (std::size_t i = 4; i-- > 0;) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
  return n;
}

void add_field(std::string& out, std::string_view field) {
  out += length_bytes(field.size());
  out += field;
}

// Appends the field straight to the wiped text; just its length passes through an ordinary string.
void add_field(SecretText& out, std::string_view field) {
  out.append(length_bytes(field.size()));
  out.append(field);
}

std::string number(long long value) {
  return std::to_string(value);
}

// Reads fields off the front of `m_rest`; once one is missing, every later one is too.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : m_rest(bytes) {}

  // The view points into the bytes given to the constructor, so it must not outlive them. An empty
  // field is a valid result, distinct from a missing one.
  std::optional<std::string_view> next() {
    if (m_rest.size() < 4) return fail();
    const std::uint32_t size = read_length(m_rest);
    // Subtracting after the check above cannot wrap, whereas adding 4 to a huge claimed size
    // might.
    if (m_rest.size() - 4 < size) return fail();
    const std::string_view field = m_rest.substr(4, size);
    m_rest.remove_prefix(4 + size);
    return field;
  }
  std::optional<std::string> text() {
    const auto field = next();
    if (!field) return std::nullopt;
    return std::string(*field);
  }
  // The whole field must be a number that fits the type and is not negative: "12" is taken, while
  // "", "12x" and "-1" are refused.
  template <class Number>
  std::optional<Number> count() {
    const auto field = next();
    Number value{};
    if (!field || field->empty()) return fail();
    const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
    if (error != std::errc() || end != field->data() + field->size()) return fail();
    if constexpr (std::is_signed_v<Number>) {
      if (value < 0) return fail();
    }
    return value;
  }
  bool at_end() const { return m_rest.empty(); }

 private:
  // Dropping the rest lets a caller read a row of fields and test them together afterwards. It
  // also makes at_end() true, so at_end() proves nothing unless the fields themselves were
  // checked.
  std::nullopt_t fail() {
    m_rest = {};
    return std::nullopt;
  }
  std::string_view m_rest;
};

Error garbled_request() {
  return make_error(ErrorKind::invalid_data, words(Message::http_relay_request_garbled));
}

// A piece "abc" becomes eight bytes: 'P', 03 00 00 00, then the text.
std::string frame(FrameType type, std::string_view payload) {
  std::string out(1, static_cast<char>(type));
  out += length_bytes(payload.size());
  out += payload;
  return out;
}

std::string response_fields(const HttpResponse& response) {
  std::string out;
  add_field(out, number(response.status));
  add_field(out, response.content_type);
  add_field(out, response.redirect_url);
  return out;
}

}  // namespace

EncodedRequest encode_request(const HttpRequest& request) {
  EncodedRequest encoded;
  std::string& out = encoded.open;
  add_field(out, kMagic);
  add_field(out, request.method);
  add_field(out, request.url);
  add_field(out, request.body);
  add_field(out, number(request.timeout.count()));
  add_field(out, number(request.stall_limit.count()));
  add_field(out, number(static_cast<long long>(request.max_body_bytes)));
  add_field(out, request.follow_redirects ? "1" : "0");
  add_field(out, number(static_cast<long long>(request.headers.size())));
  for (const auto& [name, value] : request.headers) {
    add_field(out, name);
    add_field(out, value);
  }
  // The count of secret headers closes the open part, so the secret part can follow it directly as
  // name and value pairs.
  add_field(out, number(static_cast<long long>(request.secret_headers.size())));
  for (const auto& header : request.secret_headers) {
    add_field(encoded.secret, header.name);
    // A header without a value is sent as an empty field, which keeps the pairs in step.
    add_field(encoded.secret, header.value ? header.value->view() : std::string_view());
  }
  return encoded;
}

Result<HttpRequest> decode_request(std::string_view bytes) {
  Fields fields(bytes);
  // A missing first field compares unequal as well, so empty input is refused here.
  if (fields.next() != kMagic) return garbled_request();
  HttpRequest request;
  auto method = fields.text();
  auto url = fields.text();
  auto body = fields.text();
  const auto timeout = fields.count<long long>();
  const auto stall = fields.count<long long>();
  const auto max_body = fields.count<std::size_t>();
  const auto follow = fields.next();
  auto headers = fields.count<std::size_t>();
  if (!method || !url || !body || !timeout || !stall || !max_body || !follow || !headers ||
      (*follow != "0" && *follow != "1")) {
    return garbled_request();
  }
  request.method = std::move(*method);
  request.url = std::move(*url);
  request.body = std::move(*body);
  request.timeout = std::chrono::milliseconds(*timeout);
  request.stall_limit = std::chrono::milliseconds(*stall);
  request.max_body_bytes = *max_body;
  request.follow_redirects = *follow == "1";
  // Nothing is reserved for a count: a false one runs out of fields.
  for (std::size_t i = 0; i < *headers; ++i) {
    auto name = fields.text();
    auto value = fields.text();
    if (!name || !value) return garbled_request();
    request.headers.emplace_back(std::move(*name), std::move(*value));
  }
  const auto secrets = fields.count<std::size_t>();
  if (!secrets) return garbled_request();
  for (std::size_t i = 0; i < *secrets; ++i) {
    const auto name = fields.next();
    const auto value = fields.next();
    if (!name || !value) return garbled_request();
    // The value goes from the input view into SecretText with no ordinary string in between.
    request.secret_headers.push_back(
        {std::string(*name), std::make_shared<const SecretText>(*value)});
  }
  // Bytes left over mean the two sides disagree about the layout.
  if (!fields.at_end()) return garbled_request();
  return request;
}

std::string head_frame(const HttpResponse& head) {
  return frame(FrameType::head, response_fields(head));
}

std::string piece_frame(std::string_view piece) {
  return frame(FrameType::piece, piece);
}

std::string done_frame(const HttpResponse& response) {
  return frame(FrameType::done, response_fields(response));
}

std::string failed_frame(const Error& error) {
  std::string out;
  add_field(out, number(static_cast<int>(error.kind)));
  add_field(out, error.text);
  return frame(FrameType::failed, out);
}

std::optional<HttpResponse> read_head(std::string_view payload) {
  Fields fields(payload);
  const auto status = fields.count<long>();
  auto content_type = fields.text();
  auto redirect_url = fields.text();
  if (!status || !content_type || !redirect_url || !fields.at_end()) return std::nullopt;
  HttpResponse response;
  response.status = *status;
  response.content_type = std::move(*content_type);
  response.redirect_url = std::move(*redirect_url);
  return response;
}

std::optional<Error> read_failure(std::string_view payload) {
  Fields fields(payload);
  const auto kind = fields.count<int>();
  auto text = fields.text();
  // count() has already refused negative numbers, so this upper bound completes the range check
  // before the cast to ErrorKind.
  if (!kind || !text || !fields.at_end() || *kind > static_cast<int>(ErrorKind::cancelled)) {
    return std::nullopt;
  }
  return Error{static_cast<ErrorKind>(*kind), std::move(*text)};
}

// Five bytes, the type and the length, must be in before anything is judged. Garbled is final:
// later calls return nothing, whatever is added.
std::optional<Frame> FrameReader::next() {
  const std::string_view rest = std::string_view(m_pending).substr(m_read);
  if (m_garbled || rest.size() < 5) return std::nullopt;
  const auto type = static_cast<FrameType>(rest[0]);
  const std::uint32_t size = read_length(rest.substr(1));
  const bool known = type == FrameType::head || type == FrameType::piece ||
                     type == FrameType::done || type == FrameType::failed;
  // Checked before the payload is waited for, so an oversized length is refused from the frame's
  // first five bytes.
  if (!known || size > m_max_payload) {
    m_garbled = true;
    m_pending.clear();
    m_read = 0;
    return std::nullopt;
  }
  // m_read stays where it is, so the same frame is tried again once more bytes are added.
  if (rest.size() - 5 < size) return std::nullopt;
  Frame frame{type, std::string(rest.substr(5, size))};
  m_read += 5 + size;
  return frame;
}

void FrameReader::add(std::string_view bytes) {
  // What was read goes once it is more than what is left, so that each byte moves a few times
  // at most however many frames a read holds.
  if (m_read > 0 && m_read >= m_pending.size() - m_read) {
    // With 100 bytes held and 60 read, the remaining 40 move to the front; with 30 read, nothing
    // moves yet.
    m_pending.erase(0, m_read);
    m_read = 0;
  }
  m_pending.append(bytes);
}

}  // namespace velune::platform::relay
