// shell_quote: undoing POSIX single-quote rules on the result gives back the text, so no
// character of a directory name can end the quoting and reach the shell as syntax.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/ghostty.hpp"

namespace {

// A POSIX shell word made only of '...' runs and \' escapes; anything else is a failure.
bool unquote(const std::string& word, std::string& out) {
  std::size_t i = 0;
  while (i < word.size()) {
    if (word[i] == '\'') {
      const std::size_t end = word.find('\'', i + 1);
      if (end == std::string::npos) return false;
      out.append(word, i + 1, end - i - 1);
      i = end + 1;
    } else if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '\'') {
      out.push_back('\'');
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string back;
  if (!unquote(velune::shell_quote(text), back) || back != text) std::abort();
  return 0;
}
