// HTTP through libcurl, which is loaded on the first request rather than linked: it brings a
// dozen libraries of its own (OpenSSL, GnuTLS, LDAP, SSH, RTMP, ...), and in the executable's
// link map every symbol lookup the window's libraries make while the process starts would pass
// them too (about 20 ms of a start measured here). Loaded locally, they stay out of that path.
#include <curl/curl.h>
#include <dlfcn.h>
#include <glib.h>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "common/text.hpp"
#include "common/wording.hpp"
#include "platform/http.hpp"
#include "platform/http_common.hpp"

namespace velune::platform {

namespace {

// The name the loader knows the build's libcurl by (its SONAME, as the build read it).
constexpr const char* kCurlLibrary = VELUNE_CURL_SONAME;

// The part of libcurl's interface used here, looked up once.
struct Curl {
  CURLcode (*global_init_mem)(long flags, curl_malloc_callback, curl_free_callback,
                              curl_realloc_callback, curl_strdup_callback, curl_calloc_callback);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easy_strerror)(CURLcode code);
  void (*easy_cleanup)(CURL* handle);
  // The multi interface, for a transfer that another thread may wake and end.
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms,
                          int* ready);
  CURLMcode (*multi_wakeup)(CURLM* multi);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  const char* (*multi_strerror)(CURLMcode code);
};

// libcurl's memory, wiped as it is freed: the request it builds holds the API key's header
// line, and freed memory keeps its bytes until something else takes it.
namespace wiped_memory {

void* allocate(std::size_t size) {
  return std::malloc(size);
}

void release(void* data) {
  if (!data) return;
  wipe_memory(data, malloc_usable_size(data));
  std::free(data);
}

void* resize(void* data, std::size_t size) {
  if (!data) return std::malloc(size);
  const std::size_t had = malloc_usable_size(data);
  if (size <= had && size > 0) return data;
  void* grown = std::malloc(size == 0 ? 1 : size);
  if (!grown) return nullptr;
  std::memcpy(grown, data, std::min(had, size));
  release(data);
  return grown;
}

char* duplicate(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

void* zeroed(std::size_t count, std::size_t size) {
  return std::calloc(count, size);
}

}  // namespace wiped_memory

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

Error load_error() {
  const char* why = dlerror();
  return make_error(ErrorKind::unavailable, words(Message::http_client_load_failed,
                                                  {kCurlLibrary, why ? why : "unknown error"}));
}

Result<Curl> load_curl() {
  // Kept for the life of the process: it is never closed.
  void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return load_error();
  Curl curl{};
  const bool complete = look_up(library, "curl_global_init_mem", curl.global_init_mem) &&
                        look_up(library, "curl_easy_init", curl.easy_init) &&
                        look_up(library, "curl_easy_setopt", curl.easy_setopt) &&
                        look_up(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                        look_up(library, "curl_easy_strerror", curl.easy_strerror) &&
                        look_up(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                        look_up(library, "curl_multi_init", curl.multi_init) &&
                        look_up(library, "curl_multi_add_handle", curl.multi_add_handle) &&
                        look_up(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
                        look_up(library, "curl_multi_perform", curl.multi_perform) &&
                        look_up(library, "curl_multi_poll", curl.multi_poll) &&
                        look_up(library, "curl_multi_wakeup", curl.multi_wakeup) &&
                        look_up(library, "curl_multi_info_read", curl.multi_info_read) &&
                        look_up(library, "curl_multi_cleanup", curl.multi_cleanup) &&
                        look_up(library, "curl_multi_strerror", curl.multi_strerror);
  if (!complete) return load_error();
  if (const CURLcode code =
          curl.global_init_mem(CURL_GLOBAL_DEFAULT, wiped_memory::allocate, wiped_memory::release,
                               wiped_memory::resize, wiped_memory::duplicate, wiped_memory::zeroed);
      code != CURLE_OK) {
    return make_error(ErrorKind::unavailable,
                      words(Message::http_client_init_failed, {curl.easy_strerror(code)}));
  }
  return curl;
}

// Loaded and initialised once, by whichever thread asks first; a failure is kept, as loading
// again would fail the same way.
const Result<Curl>& curl_library() {
  static const Result<Curl> loaded = load_curl();
  return loaded;
}

// curl_easy_setopt reads its value as a long, a curl_off_t or a pointer, as the option says. Called
// through a pointer, the compiler cannot check that, and a plain int or bool would be read wrong.
template <typename Value>
void set_option(const Curl& api, CURL* handle, CURLoption option, Value value) {
  static_assert(
      std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> || std::is_pointer_v<Value>,
      "libcurl reads a long, a curl_off_t or a pointer");
  api.easy_setopt(handle, option, value);
}

struct CurlDeleter {
  const Curl* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

struct MultiDeleter {
  const Curl* curl;
  void operator()(CURLM* multi) const { curl->multi_cleanup(multi); }
};

// Fills in what the piece handler sees of the head, once the first body byte is in.
void read_head(const Curl& api, CURL* handle, HttpResponse& head) {
  api.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
  char* content_type = nullptr;
  if (api.easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type) {
    head.content_type = content_type;
  }
}

struct Sink {
  HttpResponse* response;
  std::size_t limit;
  const HttpPieceHandler* on_piece;
  const Curl* api;
  CURL* handle = nullptr;
  bool too_large = false;
  bool head_read = false;
  bool refused = false;  // the piece handler ended the transfer
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  std::string& body = sink->response->body;
  if (body.size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  body.append(data, n);
  if (*sink->on_piece) {
    if (!sink->head_read) {
      read_head(*sink->api, sink->handle, *sink->response);
      sink->head_read = true;
    }
    if (!(*sink->on_piece)(*sink->response, std::string_view(data, n))) {
      sink->refused = true;
      return 0;
    }
  }
  return n;
}

// Runs the transfer on a multi handle, so that HttpStop can wake its wait and end it at once.
CURLcode perform(const Curl& api, CURL* handle, HttpStop* stop, std::string& failure) {
  std::unique_ptr<CURLM, MultiDeleter> multi(api.multi_init(), MultiDeleter{&api});
  if (!multi) {
    failure = words(Message::http_client_create_failed);
    return CURLE_FAILED_INIT;
  }
  if (const CURLMcode added = api.multi_add_handle(multi.get(), handle); added != CURLM_OK) {
    failure = api.multi_strerror(added);
    return CURLE_FAILED_INIT;
  }
  if (stop) stop->set_wake([&api, m = multi.get()] { api.multi_wakeup(m); });
  CURLMcode state = CURLM_OK;
  for (int running = 1; !(stop && stop->stopped());) {
    state = api.multi_perform(multi.get(), &running);
    if (state != CURLM_OK || running == 0) break;
    state = api.multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    if (state != CURLM_OK) break;
  }
  if (stop) stop->clear_wake();
  CURLcode code = state == CURLM_OK ? CURLE_OK : CURLE_RECV_ERROR;
  if (state != CURLM_OK) failure = api.multi_strerror(state);
  int left = 0;
  while (const CURLMsg* message = api.multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE) code = message->data.result;
  }
  api.multi_remove_handle(multi.get(), handle);
  return code;
}

// Watches for a transfer in which nothing moves: curl calls this at least once a second.
struct StallWatch {
  std::chrono::milliseconds limit;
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
  if (total != watch->last_total) {
    watch->last_total = total;
    watch->last_move = now;
    return 0;
  }
  if (now - watch->last_move < watch->limit) return 0;
  watch->stalled = true;
  return 1;  // aborts the transfer
}

// The request's header lines as the list libcurl reads (it only reads it, and never frees it):
// built here rather than with curl_slist_append, so that a secret header's line lives only in
// wiped memory of our own.
class HeaderList {
 public:
  explicit HeaderList(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) m_plain.push_back(name + ": " + value);
    for (const auto& header : request.secret_headers) {
      SecretText line(header.name);
      line.append(": ");
      line.append(header.value->view());
      m_secret.push_back(std::move(line));
    }
    m_nodes.resize(m_plain.size() + m_secret.size());
    std::size_t i = 0;
    for (const auto& line : m_plain) m_nodes[i++].data = const_cast<char*>(line.c_str());
    for (const auto& line : m_secret) m_nodes[i++].data = const_cast<char*>(line.c_str());
    for (std::size_t n = 0; n + 1 < m_nodes.size(); ++n) m_nodes[n].next = &m_nodes[n + 1];
  }
  curl_slist* head() { return m_nodes.empty() ? nullptr : m_nodes.data(); }

 private:
  std::vector<std::string> m_plain;
  std::vector<SecretText> m_secret;
  std::vector<curl_slist> m_nodes;
};

}  // namespace

Result<HttpResponse> http_request(const HttpRequest& request) {
  if (auto checked = check_http_request(request); !checked) return std::move(checked).take_error();
  const Result<Curl>& library = curl_library();
  if (!library) return make_error(library.error_kind(), library.error());
  const Curl& api = library.value();
  std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init(), CurlDeleter{&api});
  if (!curl) return make_error(ErrorKind::unavailable, words(Message::http_client_create_failed));
  CURL* h = curl.get();

  if (stop_requested(request)) return make_error(ErrorKind::cancelled, http_stopped_text());
  HttpResponse response;
  Sink sink{&response, request.max_body_bytes, &request.on_piece, &api, h};
  char error_buffer[CURL_ERROR_SIZE] = {};

  HeaderList headers(request);

  set_option(api, h, CURLOPT_URL, request.url.c_str());
  set_option(api, h, CURLOPT_ERRORBUFFER, error_buffer);
  set_option(api, h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once on https, a redirect never leads down to plain http.
  const bool secure =
      request.url.size() >= 8 && g_ascii_strncasecmp(request.url.c_str(), "https://", 8) == 0;
  set_option(api, h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  set_option(api, h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  set_option(api, h, CURLOPT_MAXREDIRS, 10L);
  StallWatch watch{request.stall_limit};
  if (request.stall_limit.count() > 0) {
    set_option(api, h, CURLOPT_XFERINFOFUNCTION, on_progress);
    set_option(api, h, CURLOPT_XFERINFODATA, &watch);
    set_option(api, h, CURLOPT_NOPROGRESS, 0L);
  }
  set_option(api, h, CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  set_option(api, h, CURLOPT_ACCEPT_ENCODING, "");
  set_option(api, h, CURLOPT_WRITEFUNCTION, on_body);
  set_option(api, h, CURLOPT_WRITEDATA, &sink);
  if (request.timeout.count() > 0) {
    set_option(api, h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (headers.head()) set_option(api, h, CURLOPT_HTTPHEADER, headers.head());
  if (request.method == "POST") {
    set_option(api, h, CURLOPT_POST, 1L);
    set_option(api, h, CURLOPT_POSTFIELDS, request.body.data());
    set_option(api, h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    set_option(api, h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  std::string failure;
  const CURLcode code = perform(api, h, request.stop.get(), failure);
  if (sink.refused || stop_requested(request)) {
    return make_error(ErrorKind::cancelled, http_stopped_text());
  }
  if (sink.too_large) {
    return make_error(ErrorKind::network, body_too_large_text(request.max_body_bytes));
  }
  if (watch.stalled) return make_error(ErrorKind::network, stall_text(request.stall_limit));
  if (code != CURLE_OK) {
    std::string text = error_buffer[0]    ? std::string(error_buffer)
                       : !failure.empty() ? failure
                                          : api.easy_strerror(code);
    return make_error(ErrorKind::network, std::move(text));
  }
  read_head(api, h, response);
  char* redirect = nullptr;
  if (!request.follow_redirects &&
      api.easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
    response.redirect_url = redirect;
  }
  return response;
}

}  // namespace velune::platform
