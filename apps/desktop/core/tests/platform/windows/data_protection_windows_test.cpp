// Key protection through the data-protection API: what it protects comes back, a key file made
// by CryptProtectData with the documented settings reads back, and nothing else passes for a
// protected key.

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <dpapi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/data_protection.hpp"
#include "support/test_env.hpp"

namespace velune::platform {
namespace {

// What CryptProtectData makes of `plain` with these settings, as another program would.
std::string protect_directly(std::string_view plain, DATA_BLOB* entropy = nullptr,
                             DWORD flags = CRYPTPROTECT_UI_FORBIDDEN) {
  // DATA_BLOB has a pointer to mutable bytes even for input, hence the const_cast;
  // CryptProtectData only reads them.
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, entropy, nullptr, nullptr, flags, &out)) {
    // The failure is recorded here and an empty string returned, because a helper that returns a
    // value cannot use the ASSERT macros.
    ADD_FAILURE() << "CryptProtectData failed: " << GetLastError();
    return {};
  }
  // The bytes are copied out before the buffer is released. The system allocates that buffer and
  // leaves it to the caller to free with LocalFree.
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

const ProtectionOptions kOptions{};

TEST(WindowsDataProtection, GivesBackWhatItProtected) {
  // Covers a key with a NUL, whose length of 10 is given so that it is not cut there, one of 64
  // KiB, and the empty key, which must come back as an empty string and not as a failure.
  const std::string keys[] = {"sk-test-123", "密钥 with spaces\t", std::string("nul\0inside", 10),
                              std::string(65536, 'k'), ""};
  for (const auto& key : keys) {
    const auto sealed = protect_data(key, kOptions);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_NE(sealed.value(), key);
    // Only the first key contains this text; for it the check shows that the sealed form does not
    // carry the key in the clear.
    EXPECT_EQ(sealed.value().find("sk-test"), std::string::npos);
    EXPECT_TRUE(is_protected_data(sealed.value()));
    EXPECT_EQ(protected_data_source(sealed.value()), std::nullopt);
    EXPECT_EQ(unprotect_data(sealed.value(), kOptions), key) << key.size() << " bytes";
  }
}

TEST(WindowsDataProtection, ReadsAKeyFileThatCryptProtectDataWrote) {
  const auto file = std::filesystem::temp_directory_path() / "velune-dpapi-test.key";
  {
    // Binary mode keeps Windows from turning a 0x0a byte of the sealed data into two bytes. The
    // block closes the stream, so everything is on disk before the file is read.
    std::ofstream out(file, std::ios::binary);
    out << protect_directly("sk-from-another-program");
  }
  const std::string bytes = testing::read_file(file);
  // Removed before the checks, so a failed one leaves no file behind.
  std::filesystem::remove(file);
  EXPECT_TRUE(is_protected_data(bytes));
  EXPECT_EQ(unprotect_data(bytes, kOptions), "sk-from-another-program");
}

TEST(WindowsDataProtection, RefusesWhatItDidNotProtectUnchanged) {
  const std::string made = protect_directly("sk-original");
  std::string tampered = made;
  // Flips the lowest bit of the last byte; a change this small must already make the data
  // unreadable.
  tampered[tampered.size() - 1] = static_cast<char>(tampered.back() ^ 0x01);
  char secret[] = "extra";
  // Five bytes, the text without its closing NUL. Data sealed with extra entropy opens only when
  // the same entropy is given again, and kOptions is not given this one.
  DATA_BLOB entropy{5, reinterpret_cast<BYTE*>(secret)};
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"plain key", "sk-plain-text-key"},
      {"empty", ""},
      {"tampered", tampered},
      {"cut short", made.substr(0, made.size() / 2)},
      {"made with entropy", protect_directly("sk-original", &entropy)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unprotect_data(c.data, kOptions), std::nullopt) << c.name;
  }
  // The cheap check must turn these down too, without trying to open them.
  EXPECT_FALSE(is_protected_data("sk-plain-text-key"));
  EXPECT_FALSE(is_protected_data(""));
}

}  // namespace
}  // namespace velune::platform
