#pragma once
// The two sides of a request made in the helper process; for the HTTP backend and desk-http.exe.

#include "common/result.hpp"
#include "platform/http.hpp"

namespace velune::platform {

// The request made here, in this process, through WinHTTP (http_windows.cpp), checked first.
Result<HttpResponse> http_request_here(const HttpRequest& request);

// The request made by desk-http.exe beside this program, which ends when it has answered: what
// WinHTTP kept of the request's headers in its memory goes with it. A stop kills the helper.
Result<HttpResponse> http_request_relayed(const HttpRequest& request);

// desk-http.exe's work: reads one request from its standard input, makes it here and writes the
// answer to its standard output. Its exit code.
int serve_relayed_request();

}  // namespace velune::platform
