// A loopback server streams a 1 GiB body; the HTTP client must stop at its 64 MiB limit. Prints
// how much the server got to send, the client's error, the time taken and the process's peak
// resident memory before and after.
//
//   body_limit

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/http.hpp"

namespace {

// VmHWM of this process in KiB: the peak resident set so far.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  constexpr std::size_t kPiece = 1 << 20;
  constexpr std::size_t kPieces = 1024;
  const std::string piece(kPiece, ' ');
  std::atomic<std::size_t> sent{0};

  httplib::Server server;
  server.Get("/big", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json",
                                          [&](std::size_t offset, httplib::DataSink& sink) {
                                            if (offset / kPiece >= kPieces) {
                                              sink.done();
                                              return true;
                                            }
                                            if (!sink.write(piece.data(), piece.size()))
                                              return false;
                                            sent += piece.size();
                                            return true;
                                          });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const long before = peak_resident_kib();
  velune::platform::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/big";
  const auto start = std::chrono::steady_clock::now();
  const auto response = velune::platform::http_request(request);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const long after = peak_resident_kib();
  server.stop();
  thread.join();

  std::printf("body offered:        %zu MiB\n", kPiece * kPieces >> 20);
  std::printf("server sent:         %zu MiB\n", sent.load() >> 20);
  std::printf("client answer:       %s\n",
              response ? "a body (limit not applied!)" : response.error().c_str());
  std::printf("time:                %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  std::printf("peak resident:       %ld MiB before, %ld MiB after\n", before >> 10, after >> 10);
  return response ? 1 : 0;
}
