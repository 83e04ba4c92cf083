// Content types on Windows come from a fixed table, whatever the registry or the content says.
#include <gtest/gtest.h>

#include "shell/bridge/assets.hpp"

namespace velune::shell {
namespace {

TEST(WindowsMimeType, AnswersThePageTypesByNameAlone) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* mime;
  };
  for (const Case& c :
       {Case{"/index.html", "<!doctype html>", "text/html"},
        Case{"/assets/index-Ab12.js", "<!doctype html>", "text/javascript"},
        Case{"/a.css", "", "text/css"}, Case{"/icon.png", "\x89PNG", "image/png"},
        Case{"/f.woff2", "wOF2", "font/woff2"}, Case{"/f.woff", "wOFF", "font/woff"},
        Case{"/favicon.ico", "", "image/x-icon"}, Case{"/a.js.map", "{}", "application/json"},
        Case{"/LICENSE.txt", "MIT", "text/plain"},
        Case{"/blob", "<!doctype html>", "application/octet-stream"},
        Case{"/archive.js.gz", "", "application/octet-stream"}}) {
    EXPECT_EQ(guess_mime_type(c.name, c.bytes), c.mime) << c.name;
  }
}

}  // namespace
}  // namespace velune::shell
