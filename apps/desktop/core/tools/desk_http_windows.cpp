// desk-http.exe: makes one HTTP request for the program beside it and ends, so that what the
// system's HTTP client keeps of a secret header in its memory ends with it. It reads the request
// from its standard input and writes the answer to its standard output
// (platform/http_relay.hpp); it is not for people to run.

#include "commands/wording.hpp"
#include "platform/http_relay_windows.hpp"

int main() {
  velune::install_wording(velune::command_wording);
  return velune::platform::serve_relayed_request();
}
