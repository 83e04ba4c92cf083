list(APPEND VELUNE_CORE_SOURCES
  src/assistant/api_keys.cpp
  src/assistant/body_text.cpp
  src/assistant/chat.cpp
  src/assistant/profile_store.cpp
  src/platform/linux/data_protection_linux.cpp
)
# Key protection: libsodium seals the keys, libsecret keeps the master key.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
list(APPEND VELUNE_CORE_LIBS PkgConfig::LIBSECRET PkgConfig::SODIUM)
