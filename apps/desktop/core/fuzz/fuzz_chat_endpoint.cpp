// The chat endpoint rule and the reading of its answer. The URL: every trailing "/" gone, then
// "/chat/completions" after "/v1", "/v1/chat/completions" after anything else. The answer: any
// status, content type and body give a reply or an error text, never a crash. A streamed answer
// reads the same however its bytes are cut, and its pieces add up to the reply.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assistant/chat.hpp"
#include "assistant/chat_stream.hpp"

namespace {

void check_url(std::string_view base) {
  const std::string url = velune::chat_completions_url(base);
  std::string_view stripped = base;
  while (stripped.ends_with('/')) stripped.remove_suffix(1);
  const std::string_view suffix =
      stripped.ends_with("/v1") ? "/chat/completions" : "/v1/chat/completions";
  if (url != std::string(stripped) + std::string(suffix)) std::abort();
  // Adding slashes changes nothing; the rule is applied once, not again to its own output.
  if (velune::chat_completions_url(std::string(base) + "//") != url) std::abort();
}

void check_reply(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  velune::platform::HttpResponse response;
  response.status = 100 + (data[0] * 256 + data[1]) % 500;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto cut = rest.find('\n');
  response.content_type = rest.substr(0, cut);
  response.body = cut == std::string_view::npos ? "" : rest.substr(cut + 1);
  const auto reply = velune::chat_reply(response);
  if (!reply.ok() && reply.error().empty()) std::abort();
}

void check_stream(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = stream.empty() ? 0 : data[0] % (stream.size() + 1);
  velune::ChatStreamReader whole;
  const std::string whole_pieces = whole.feed(stream);
  velune::ChatStreamReader split;
  std::string split_pieces = split.feed(stream.substr(0, cut));
  split_pieces += split.feed(stream.substr(cut));
  if (whole_pieces != split_pieces) std::abort();
  const auto a = whole.finish();
  const auto b = split.finish();
  if (a.ok() != b.ok() || (a.ok() ? a.value() != b.value() : a.error() != b.error())) std::abort();
  // An event the server left unended counts too, so the pieces are a prefix of the reply.
  if (a.ok() && !a.value().starts_with(whole_pieces)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the part under test, so one corpus covers all three.
  if (data[0] % 3 == 0) {
    check_url(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else if (data[0] % 3 == 1) {
    check_reply(data + 1, size - 1);
  } else {
    check_stream(data + 1, size - 1);
  }
  return 0;
}
