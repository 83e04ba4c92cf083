// Requests that carry a secret header are made in desk-http.exe, started for each one: WinHTTP
// keeps the header lines it was given in its heap after the request, where no wiping of ours
// reaches, and those copies end with the helper.

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/handle_io_windows.hpp"
#include "common/text_windows.hpp"
#include "common/wording.hpp"
#include "platform/http_common.hpp"
#include "platform/http_relay.hpp"
#include "platform/http_relay_windows.hpp"
#include "platform/process.hpp"

namespace velune::platform {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Room beyond the body limit for a frame's own fields (a failure's text, a content type).
constexpr std::size_t kFrameSlack = 1u << 20;

Result<std::string> helper_program() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) {
    return make_error(ErrorKind::unavailable,
                      words(Message::http_relay_start_failed, {win32_error_text(GetLastError())}));
  }
  std::wstring path(buffer.data(), length);
  // Always a full path; a bare name would be looked for along PATH.
  const auto folder_end = path.find_last_of(L"\\/");
  if (folder_end == std::wstring::npos) {
    return make_error(ErrorKind::unavailable, words(Message::http_relay_start_failed,
                                                    {win32_error_text(ERROR_BAD_PATHNAME)}));
  }
  path.resize(folder_end + 1);
  path += L"desk-http.exe";
  return wide_to_utf8(path);
}

// Clears the stop's wake before the helper it kills goes away.
class KillOnStop {
 public:
  KillOnStop(HttpStop* stop, ChildProcess& helper) : m_stop(stop) {
    if (m_stop) m_stop->set_wake([&helper] { helper.kill(); });
  }
  ~KillOnStop() {
    if (m_stop) m_stop->clear_wake();
  }
  KillOnStop(const KillOnStop&) = delete;
  KillOnStop& operator=(const KillOnStop&) = delete;

 private:
  HttpStop* m_stop;
};

// The helper's answer as it arrives: pieces handed on, the end or the failure kept.
class Answer {
 public:
  explicit Answer(const HttpRequest& request)
      : m_request(request),
        m_reader(std::max<std::size_t>(request.max_body_bytes, kFrameSlack) + kFrameSlack) {}

  // False once the answer is complete, or when nothing more of it may be read.
  bool take(std::string_view bytes) {
    m_reader.add(bytes);
    while (auto frame = m_reader.next()) {
      if (!on_frame(*frame)) return false;
    }
    if (m_reader.garbled()) m_garbled = true;
    return !m_garbled;
  }

  // What the request comes to once the helper has ended with exit code `code`.
  Result<HttpResponse> result(int code) && {
    if (m_outcome) return std::move(*m_outcome);
    if (m_garbled) return make_error(ErrorKind::invalid_data, words(Message::http_relay_garbled));
    return make_error(ErrorKind::process, words(Message::http_relay_ended, {std::to_string(code)}));
  }

 private:
  bool on_frame(const relay::Frame& frame) {
    switch (frame.type) {
      case relay::FrameType::head:
        return on_head(frame.payload, false);
      case relay::FrameType::done:
        return on_head(frame.payload, true);
      case relay::FrameType::piece:
        return on_piece(frame.payload);
      case relay::FrameType::failed:
        if (auto error = relay::read_failure(frame.payload)) {
          m_outcome.emplace(std::move(*error));
        } else {
          m_garbled = true;
        }
        return false;
    }
    m_garbled = true;
    return false;
  }

  bool on_head(std::string_view payload, bool done) {
    const auto head = relay::read_head(payload);
    if (!head) {
      m_garbled = true;
      return false;
    }
    m_response.status = head->status;
    m_response.content_type = head->content_type;
    m_response.redirect_url = head->redirect_url;
    m_has_head = true;
    if (!done) return true;
    m_outcome.emplace(std::move(m_response));
    return false;
  }

  bool on_piece(std::string_view piece) {
    if (!m_has_head) {
      m_garbled = true;
      return false;
    }
    if (m_response.body.size() + piece.size() > m_request.max_body_bytes) {
      m_outcome.emplace(
          make_error(ErrorKind::network, body_too_large_text(m_request.max_body_bytes)));
      return false;
    }
    m_response.body += piece;
    if (m_request.on_piece &&
        !m_request.on_piece(
            m_response,
            std::string_view(m_response.body).substr(m_response.body.size() - piece.size()))) {
      m_outcome.emplace(make_error(ErrorKind::cancelled, http_stopped_text()));
      return false;
    }
    return true;
  }

  const HttpRequest& m_request;
  relay::FrameReader m_reader;
  HttpResponse m_response;
  bool m_has_head = false;
  bool m_garbled = false;
  std::optional<Result<HttpResponse>> m_outcome;
};

}  // namespace

Result<HttpResponse> http_request_relayed(const HttpRequest& request) {
  auto program = helper_program();
  if (!program) return std::move(program).take_error();
  SpawnRequest spawn;
  spawn.argv = {program.value()};
  auto started = spawn_piped(spawn);
  if (!started) {
    return make_error(ErrorKind::unavailable,
                      words(Message::http_relay_start_failed, {started.error()}));
  }
  ChildProcess& helper = started.value();
  PipeEnd input = helper.take_stdin();
  const PipeEnd output = helper.take_stdout();
  helper.take_stderr();  // closed: the helper writes nothing there
  Answer answer(request);
  {
    const KillOnStop link(request.stop.get(), helper);
    {
      const relay::EncodedRequest encoded = relay::encode_request(request);
      // A helper that is gone refuses the bytes; the read below then finds its end.
      if (write_whole(input.native(), encoded.open))
        write_whole(input.native(), encoded.secret.view());
      input.close();
    }
    // Until the helper's end of the pipe closes (a zero-byte read is no end) or the answer is
    // complete.
    std::vector<char> buffer(kReadSize);
    DWORD read = 0;
    while (ReadFile(output.native(), buffer.data(), static_cast<DWORD>(buffer.size()), &read,
                    nullptr)) {
      if (read > 0 && !answer.take(std::string_view(buffer.data(), read))) break;
    }
  }
  // It has answered or is of no more use: nothing of it is left running.
  helper.kill();
  const int code = helper.wait();
  if (stop_requested(request)) return make_error(ErrorKind::cancelled, http_stopped_text());
  return std::move(answer).result(code);
}

int serve_relayed_request() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SecretText bytes;
  {
    std::vector<char> buffer(kReadSize);
    DWORD read = 0;
    while (ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      bytes.append(std::string_view(buffer.data(), read));
      SecureZeroMemory(buffer.data(), read);
    }
  }
  auto decoded = relay::decode_request(bytes.view());
  if (!decoded) {
    write_whole(output, relay::failed_frame(std::move(decoded).take_error()));
    return 2;
  }
  HttpRequest& request = decoded.value();
  bool head_sent = false;
  request.on_piece = [&](const HttpResponse& head, std::string_view piece) {
    if (!head_sent && !write_whole(output, relay::head_frame(head))) return false;
    head_sent = true;
    return write_whole(output, relay::piece_frame(piece));
  };
  const auto response = http_request_here(request);
  if (!response) {
    write_whole(output, relay::failed_frame(Error{response.error_kind(), response.error()}));
    return 1;
  }
  return write_whole(output, relay::done_frame(response.value())) ? 0 : 1;
}

}  // namespace velune::platform
