// HTTP on Windows through WinHTTP: TLS and proxy settings come from the system. Redirects are
// followed here rather than by WinHTTP, so that the targets the Linux client refuses (other
// schemes, https down to http) are refused alike. Text is UTF-8 until the Win32 call.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "platform/http.hpp"
#include "platform/http_common.hpp"
#include "platform/http_relay_windows.hpp"
#include "platform/redirect_target.hpp"

#ifndef WINHTTP_DECOMPRESSION_FLAG_ALL
#define WINHTTP_DECOMPRESSION_FLAG_ALL 3
#endif

namespace velune::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxRedirects = 10;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A system without WinHTTP's message table (Wine) gets the same words from here.
std::string winhttp_error_text(DWORD code) {
  // WinHTTP's words for its own errors live in winhttp.dll's message table.
  static const HMODULE module = GetModuleHandleW(L"winhttp.dll");
  if (std::string text = system_message_text(code, module); !text.empty()) return text;
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was reset or terminated, or an incompatible "
             "TLS protocol was encountered";
    case ERROR_WINHTTP_INVALID_URL:
      return "The URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "The URL specified a scheme other than \"http:\" or \"https:\"";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "The redirection failed because either the scheme changed or all attempts made "
             "to redirect failed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server response cannot be parsed";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "One or more errors were found in the Secure Sockets Layer (SSL) certificate sent "
             "by the server";
    default:
      return win32_error_text(code);
  }
}

// The whole-exchange limit and the stall limit, turned into the wait allowed for each step.
class Limits {
 public:
  explicit Limits(const HttpRequest& request) : m_stall(request.stall_limit) {
    if (request.timeout.count() > 0) m_end = Clock::now() + request.timeout;
  }

  // Sets the wait for the next blocking step on `handle`; false when no time is left.
  bool arm(HINTERNET handle) {
    milliseconds wait = milliseconds(INT_MAX);
    m_stall_binds = false;
    if (m_end) {
      wait = std::chrono::ceil<milliseconds>(*m_end - Clock::now());
      if (wait.count() <= 0) return false;
    }
    if (m_stall.count() > 0 && m_stall < wait) {
      wait = m_stall;
      m_stall_binds = true;
    }
    const int ms = static_cast<int>(std::min<long long>(wait.count(), INT_MAX));
    // These fail only for a handle that is not a request's, which this never is.
    WinHttpSetTimeouts(handle, ms, ms, ms, ms);
    // The wait for the response's head is an option of its own (90 s by default).
    DWORD head = static_cast<DWORD>(ms);
    WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head, sizeof head);
    return true;
  }

  // The text for a step that failed with `code`: a timeout is the stall limit's when that was
  // the shorter wait.
  std::string failure(DWORD code) const {
    // Wine reports a timed-out wait for the response's head as the socket's own timeout.
    const bool timed_out = code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
    if (timed_out && m_stall_binds) return stall_text(m_stall);
    return winhttp_error_text(timed_out ? ERROR_WINHTTP_TIMEOUT : code);
  }
  std::string timed_out() const { return winhttp_error_text(ERROR_WINHTTP_TIMEOUT); }

 private:
  milliseconds m_stall;
  std::optional<Clock::time_point> m_end;
  bool m_stall_binds = false;
};

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query, never empty
  bool secure = false;
};

Result<Target> crack(const std::string& url) {
  // The fragment is the client's own and never sent.
  const std::wstring wide = utf8_to_wide(url.substr(0, url.find('#')));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    return make_error(ErrorKind::network, winhttp_error_text(GetLastError()));
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return make_error(ErrorKind::network, winhttp_error_text(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
  }
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty() || target.path.front() != L'/') target.path.insert(0, 1, L'/');
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

// The request's header lines as WinHTTP takes them, in memory of their own that is wiped when
// it goes (a secret header's line is built only there). The text is ASCII:
// check_http_request has refused line breaks and every byte that WinHTTP and curl would send
// differently.
class HeaderBlock {
 public:
  explicit HeaderBlock(const HttpRequest& request) {
    std::vector<SecretText> lines;
    for (const auto& [name, value] : request.headers) {
      SecretText line(name);
      line.append(": ");
      line.append(value);
      lines.push_back(std::move(line));
    }
    for (const auto& header : request.secret_headers) {
      SecretText line(header.name);
      line.append(": ");
      line.append(header.value->view());
      lines.push_back(std::move(line));
    }
    std::size_t total = 0;
    for (const auto& line : lines) total += static_cast<std::size_t>(wide_length(line.view())) + 2;
    if (total == 0) return;
    m_bytes = (total + 1) * sizeof(wchar_t);
    m_text = reinterpret_cast<wchar_t*>(allocate_secret(m_bytes));
    if (!m_text) throw std::bad_alloc();
    for (const auto& line : lines) {
      const int length = wide_length(line.view());
      MultiByteToWideChar(CP_UTF8, 0, line.view().data(), static_cast<int>(line.size()),
                          m_text + m_size, length);
      m_size += static_cast<std::size_t>(length);
      m_text[m_size++] = L'\r';
      m_text[m_size++] = L'\n';
    }
    m_text[m_size] = L'\0';
  }
  ~HeaderBlock() {
    if (m_text) free_secret(reinterpret_cast<char*>(m_text), m_bytes);
  }
  HeaderBlock(const HeaderBlock&) = delete;
  HeaderBlock& operator=(const HeaderBlock&) = delete;

  bool empty() const { return m_size == 0; }
  const wchar_t* c_str() const { return m_text; }
  std::size_t size() const { return m_size; }

 private:
  static int wide_length(std::string_view text) {
    if (text.empty()) return 0;
    return MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  }

  wchar_t* m_text = nullptr;
  std::size_t m_size = 0;   // characters, the NUL not counted
  std::size_t m_bytes = 0;  // allocated
};

std::wstring query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

void set_flag_option(HINTERNET handle, DWORD option, DWORD value) {
  // Options a system lacks (decompression before Windows 8.1) are left at its default.
  WinHttpSetOption(handle, option, &value, sizeof value);
}

// One request and its response, no redirect followed.
struct Exchange {
  HttpResponse response;
  std::string location;  // the Location header of a 3xx answer
};

// Lets an HttpStop close the request handle from its own thread, which ends the blocking call
// in progress on it; the handle is then not closed a second time.
class StopLink {
 public:
  StopLink(HttpStop* stop, Handle& handle) : m_stop(stop), m_handle(handle) {
    if (m_stop) {
      m_stop->set_wake([this] {
        m_closed = true;
        WinHttpCloseHandle(m_handle.get());
      });
    }
  }
  ~StopLink() {
    if (!m_stop) return;
    m_stop->clear_wake();
    if (m_closed) m_handle.release();
  }
  StopLink(const StopLink&) = delete;
  StopLink& operator=(const StopLink&) = delete;

 private:
  HttpStop* m_stop;
  Handle& m_handle;
  bool m_closed = false;  // written under the stop's lock, read after clear_wake() took it
};

// A request and the connection it runs on, closed request first.
struct OpenRequest {
  Handle connection;
  std::unique_ptr<Handle> handle = std::make_unique<Handle>();
  std::unique_ptr<StopLink> link;  // goes before the handle it may have closed
};

Result<OpenRequest> send(HINTERNET session, const Target& target, const std::string& method,
                         const std::string& body, const HttpRequest& request, Limits& limits) {
  OpenRequest open;
  open.connection.reset(WinHttpConnect(session, target.host.c_str(), target.port, 0));
  if (!open.connection) return make_error(ErrorKind::network, winhttp_error_text(GetLastError()));
  open.handle->reset(WinHttpOpenRequest(
      open.connection.get(), utf8_to_wide(method).c_str(), target.path.c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
  const Handle& handle = *open.handle;
  if (!handle) return make_error(ErrorKind::network, winhttp_error_text(GetLastError()));
  open.link = std::make_unique<StopLink>(request.stop.get(), *open.handle);
  if (stop_requested(request)) return make_error(ErrorKind::cancelled, http_stopped_text());
  // WinHTTP's own following would take a POST along on 307 and 308: never sent without this.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
    return make_error(ErrorKind::network, winhttp_error_text(GetLastError()));
  }
  set_flag_option(handle.get(), WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_ALL);
  // Never answer a server's challenge with the user's Windows logon.
  set_flag_option(handle.get(), WINHTTP_OPTION_AUTOLOGON_POLICY,
                  WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);
  const HeaderBlock headers(request);
  if (!limits.arm(handle.get())) return make_error(ErrorKind::network, limits.timed_out());
  const DWORD size = static_cast<DWORD>(body.size());
  if (!WinHttpSendRequest(
          handle.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          static_cast<DWORD>(headers.size()),
          size ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA, size, size, 0)) {
    return make_error(ErrorKind::network, limits.failure(GetLastError()));
  }
  if (!limits.arm(handle.get())) return make_error(ErrorKind::network, limits.timed_out());
  if (!WinHttpReceiveResponse(handle.get(), nullptr)) {
    return make_error(ErrorKind::network, limits.failure(GetLastError()));
  }
  return open;
}

Status read_body(HINTERNET handle, const HttpRequest& request, Limits& limits,
                 HttpResponse& response) {
  const std::size_t limit = request.max_body_bytes;
  std::string& body = response.body;
  while (true) {
    if (stop_requested(request)) return make_error(ErrorKind::cancelled, http_stopped_text());
    if (!limits.arm(handle)) return make_error(ErrorKind::network, limits.timed_out());
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle, &available)) {
      return make_error(ErrorKind::network, limits.failure(GetLastError()));
    }
    if (available == 0) return {};
    if (body.size() + available > limit)
      return make_error(ErrorKind::network, body_too_large_text(limit));
    const std::size_t before = body.size();
    body.resize(before + available);
    DWORD read = 0;
    if (!WinHttpReadData(handle, body.data() + before, available, &read)) {
      return make_error(ErrorKind::network, limits.failure(GetLastError()));
    }
    body.resize(before + read);
    if (request.on_piece && read > 0 &&
        !request.on_piece(response, std::string_view(body).substr(before))) {
      return make_error(ErrorKind::cancelled, http_stopped_text());
    }
  }
}

Result<Exchange> exchange(HINTERNET session, const std::string& url, const std::string& method,
                          const std::string& body, const HttpRequest& request, Limits& limits) {
  auto target = crack(url);
  if (!target) return std::move(target).take_error();
  auto handle = send(session, target.value(), method, body, request, limits);
  if (!handle) return std::move(handle).take_error();
  HINTERNET h = handle.value().handle->get();
  Exchange result;
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  result.response.status = static_cast<long>(status);
  result.response.content_type = wide_to_utf8(query_text(h, WINHTTP_QUERY_CONTENT_TYPE));
  if (windows::is_redirect_status(result.response.status)) {
    result.location = wide_to_utf8(query_text(h, WINHTTP_QUERY_LOCATION));
    // A redirect to follow is not read: its body is never used.
    if (!result.location.empty() && request.follow_redirects) return result;
  }
  auto read = read_body(h, request, limits, result.response);
  if (!read) return std::move(read).take_error();
  return result;
}

Result<Handle> open_session() {
  // No user agent of our own, as on Linux. The system's automatic proxy settings where this
  // Windows has them (8.1 and later), else the proxy configured for WinHTTP.
  Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    session.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return make_error(ErrorKind::network, winhttp_error_text(GetLastError()));
  return session;
}

Result<HttpResponse> run_request(const HttpRequest& request) {
  auto session = open_session();
  if (!session) return std::move(session).take_error();
  Limits limits(request);
  const bool started_secure = windows::url_scheme(request.url) == "https";
  std::string url = request.url;
  std::string method = request.method;
  std::string body = request.body;
  for (int redirects = 0;; ++redirects) {
    auto step = exchange(session.value().get(), url, method, body, request, limits);
    // A stop closes the handle under a blocked call, which fails in its own words.
    if (!step && stop_requested(request))
      return make_error(ErrorKind::cancelled, http_stopped_text());
    if (!step) return std::move(step).take_error();
    Exchange& done = step.value();
    if (done.location.empty()) return std::move(done.response);
    const std::string target = windows::resolve_location(url, done.location);
    if (!request.follow_redirects) {
      done.response.redirect_url = target;
      return std::move(done.response);
    }
    if (redirects == kMaxRedirects || !windows::redirect_allowed(target, started_secure)) {
      return make_error(ErrorKind::network, winhttp_error_text(ERROR_WINHTTP_REDIRECT_FAILED));
    }
    const std::string next_method = windows::method_after_redirect(done.response.status, method);
    if (next_method != method) body.clear();
    method = next_method;
    url = target;
  }
}

// What a stoppable request's caller and the thread that runs it share.
struct LeftBehind {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool left = false;   // stopped: the caller is leaving, nothing more reaches its piece handler
  int in_handler = 0;  // calls of the caller's piece handler under way
  std::optional<Result<HttpResponse>> result;
};

void wipe_headers(HttpRequest& request) {
  for (auto& header : request.headers) SecureZeroMemory(header.second.data(), header.second.size());
}

// A stoppable request runs on a thread of its own, and a stop returns to the caller at once.
// Closing the request handle ends a blocked WinHTTP call on Windows, but not under Wine, whose
// call waits for the next byte or a limit; the thread then finishes by itself, its piece
// handler no longer called.
Result<HttpResponse> run_stoppable(const HttpRequest& request) {
  auto shared = std::make_shared<LeftBehind>();
  auto inner = std::make_shared<HttpStop>();
  HttpRequest copy = request;
  copy.stop = inner;
  if (request.on_piece) {
    // The handler runs without the lock: it may itself stop the request.
    copy.on_piece = [shared, outer = request.on_piece](const HttpResponse& head,
                                                       std::string_view piece) {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->left) return false;
        ++shared->in_handler;
      }
      const bool go_on = outer(head, piece);
      {
        std::lock_guard lock(shared->mutex);
        --shared->in_handler;
      }
      shared->changed.notify_all();
      return go_on;
    };
  }
  request.stop->set_wake([shared, inner] {
    {
      std::lock_guard lock(shared->mutex);
      shared->left = true;
    }
    shared->changed.notify_all();
    inner->stop();
  });
  try {
    std::thread([shared, copy = std::move(copy)]() mutable {
      auto result = run_request(copy);
      wipe_headers(copy);
      {
        std::lock_guard lock(shared->mutex);
        shared->result.emplace(std::move(result));
        shared->done = true;
      }
      shared->changed.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    request.stop->clear_wake();
    return make_error(error.what());
  }
  std::optional<Result<HttpResponse>> result;
  {
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock,
                         [&] { return shared->done || (shared->left && shared->in_handler == 0); });
    if (!shared->left) result = std::move(shared->result);
  }
  request.stop->clear_wake();  // never under the shared lock: the wake takes it
  if (!result) return make_error(ErrorKind::cancelled, http_stopped_text());
  return std::move(*result);
}

Status check_request(const HttpRequest& request) {
  if (auto checked = check_http_request(request); !checked) return checked;
  if (request.body.size() > MAXDWORD)
    return make_error(ErrorKind::invalid_argument, win32_error_text(ERROR_INVALID_PARAMETER));
  if (stop_requested(request)) return make_error(ErrorKind::cancelled, http_stopped_text());
  return {};
}

}  // namespace

Result<HttpResponse> http_request_here(const HttpRequest& request) {
  if (auto checked = check_request(request); !checked) return std::move(checked).take_error();
  return request.stop ? run_stoppable(request) : run_request(request);
}

Result<HttpResponse> http_request(const HttpRequest& request) {
  if (request.secret_headers.empty()) return http_request_here(request);
  if (auto checked = check_request(request); !checked) return std::move(checked).take_error();
  return http_request_relayed(request);
}

}  // namespace velune::platform
