/*
 * Makes one blocking HTTP exchange through libcurl and turns its outcome into a response or an
 * error text. The request's headers are checked first; then a fresh easy handle is set up, run
 * once on the calling thread and freed on return. While it runs, curl calls back into two small
 * structs on the caller's stack, one gathering the body under a size limit, the other timing
 * silence. Either callback can abort the transfer and leaves a flag, and those flags are read
 * before curl's own result code.
 */
#include <curl/curl.h>
#include <glib.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

#include "common/text.hpp"
#include "platform/http.hpp"
#include "platform/http_common.hpp"

namespace velune::platform {

namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Sink {
  std::string* body;
  std::size_t limit;
  // Tells this abort from other write errors, since curl reports only that the callback failed.
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Tested before appending, so the body never exceeds the limit: with limit 10 and 8 bytes held,
  // a piece of 2 is taken, while a piece of 3 is dropped whole and ends the transfer.
  if (sink->body->size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

// Watches for a transfer in which nothing moves: curl calls this at least once a second.
struct StallWatch {
  std::chrono::milliseconds limit;
  // Starts at construction, so time spent resolving and connecting counts as silence too.
  std::chrono::steady_clock::time_point last_move = std::chrono::steady_clock::now();
  curl_off_t last_total = 0;
  bool stalled = false;
};

int on_progress(void* user, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                curl_off_t up_now) {
  (void)down_total;
  (void)up_total;
  auto* watch = static_cast<StallWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  const curl_off_t total = down_now + up_now;
  // Any change counts as movement, in either direction of transfer and even when the sum drops.
  if (total != watch->last_total) {
    watch->last_total = total;
    watch->last_move = now;
    return 0;
  }
  if (now - watch->last_move < watch->limit) return 0;
  watch->stalled = true;
  return 1;  // aborts the transfer
}

void global_init() {
  static std::once_flag once;
  // Threads making their first requests together wait here until the one initialization is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<HttpResponse> http_request(const HttpRequest& request) {
  if (auto checked = check_request_headers(request); !checked)
    return std::move(checked).take_error();
  // A NUL would cut the URL short and send the request somewhere else.
  if (request.url.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error("无法创建 HTTP 客户端");
  CURL* h = curl.get();

  HttpResponse response;
  Sink sink{&response.body, request.max_body_bytes};
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (!appended) return make_error("无法创建 HTTP 请求头");
    // Appending to a non-empty list returns the same head, so a plain reset would free the list
    // just extended. On failure the old list is still owned and freed.
    headers.release();
    headers.reset(appended);
  }

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once on https, a redirect never leads down to plain http.
  const bool secure =
      request.url.size() >= 8 && g_ascii_strncasecmp(request.url.c_str(), "https://", 8) == 0;
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  StallWatch watch{request.stall_limit};
  if (request.stall_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
    // Without this curl never calls the progress function.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (request.timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so the request must outlive the transfer. The
    // explicit size lets a body contain NUL bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  // Both flags come before the code, which would give only curl's generic abort text.
  if (sink.too_large) {
    return make_error(body_too_large_text(request.max_body_bytes));
  }
  if (watch.stalled) return make_error(stall_text(request.stall_limit));
  if (code != CURLE_OK) {
    std::string text = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    return make_error(std::move(text));
  }
  // A 404 or 500 also arrives here as a response, not an error.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* content_type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type) {
    // The string belongs to the handle, so it is copied before the handle goes.
    response.content_type = content_type;
  }
  char* redirect = nullptr;
  if (!request.follow_redirects &&
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
    response.redirect_url = redirect;
  }
  return response;
}

}  // namespace velune::platform
