// Key protection on Windows: the data-protection API in the current user's scope, no entropy,
// no prompt. The key file holds the protected bytes exactly as the API returns them; the key
// that protects them is the system's and never enters the application. The master key file,
// keyring deadlines and keyring policy of ProtectionOptions have no meaning here.

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <dpapi.h>

#include <climits>
#include <cstring>

#include "common/text.hpp"
#include "common/text_windows.hpp"
#include "platform/data_protection.hpp"

namespace velune::platform {

namespace {

// Every blob the API makes starts with version 1 and the identity of the provider that made
// it: {df9d8cd0-1501-11d1-8c7a-00c04fc297eb} on Windows, a text of its own in Wine. Neither is
// ever valid UTF-8 together with what follows, so a blob never passes for a key in the clear.
constexpr std::size_t kBlobStartBytes = 20;
constexpr unsigned char kBlobStarts[][kBlobStartBytes] = {
    {0x01, 0x00, 0x00, 0x00, 0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15,
     0xd1, 0x11, 0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb},
    {0x01, 0x00, 0x00, 0x00, 'W', 'i', 'n', 'e', ' ', 'C',
     'r',  'y',  'p',  't',  '3', '2', ' ', 'o', 'k', 0x00},
};

// The API's output buffer, handed back with LocalFree after it has been wiped.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  LocalBlob() = default;
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  ~LocalBlob() {
    if (!blob.pbData) return;
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
  }
  std::string bytes() const { return {reinterpret_cast<const char*>(blob.pbData), blob.cbData}; }
};

DATA_BLOB input_blob(std::string_view data) {
  // The API only reads its input; the cast is for its C signature.
  return DATA_BLOB{static_cast<DWORD>(data.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
}

}  // namespace

Result<std::string> protect_data(std::string_view plain, const ProtectionOptions& options) {
  (void)options;
  if (plain.size() > INT_MAX)
    return make_error(ErrorKind::invalid_argument, win32_error_text(ERROR_INVALID_PARAMETER));
  DATA_BLOB in = input_blob(plain);
  LocalBlob out;
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out.blob)) {
    return make_error(ErrorKind::unavailable, win32_error_text(GetLastError()));
  }
  return out.bytes();
}

std::optional<std::string> unprotect_data(std::string_view data, const ProtectionOptions& options) {
  (void)options;
  if (data.empty() || data.size() > INT_MAX) return std::nullopt;
  DATA_BLOB in = input_blob(data);
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
    return std::nullopt;
  }
  return out.bytes();
}

bool is_protected_data(std::string_view data) {
  if (data.size() <= kBlobStartBytes) return false;
  for (const auto& start : kBlobStarts) {
    if (std::memcmp(data.data(), start, kBlobStartBytes) == 0) return true;
  }
  return false;
}

// Neither a keyring nor a master key file is involved: nothing to report.
std::optional<MasterKeySource> protected_data_source(std::string_view data) {
  (void)data;
  return std::nullopt;
}

}  // namespace velune::platform
