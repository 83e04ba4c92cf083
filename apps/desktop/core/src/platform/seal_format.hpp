#pragma once
// The sealed-key format, the same wherever libsodium seals keys under a master key of ours:
//
//   "\xFFVDK", format 1, source ('S' Secret Service, 'F' file), 16-byte master key id,
//   24-byte nonce, then the XChaCha20-Poly1305 ciphertext with its tag.
//
// The first byte is never valid UTF-8, so sealed data cannot pass for a key stored in the
// clear; the bytes before the nonce are authenticated with it. Where the master key comes
// from is the backend's business; this file only seals, opens and names keys.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.hpp"

namespace velune::platform::seal {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kIdBytes = 16;

using KeyId = std::array<unsigned char, kIdBytes>;

// A master key, wiped from memory when it goes out of scope.
class MasterKey {
 public:
  MasterKey() = default;
  MasterKey(const MasterKey& other) = default;
  MasterKey& operator=(const MasterKey& other) = default;
  ~MasterKey();

  // A fresh random key.
  static MasterKey generate();
  // Exactly kKeyBytes bytes, or nothing.
  static std::optional<MasterKey> from_bytes(std::string_view bytes);

  const unsigned char* data() const { return m_bytes.data(); }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
  }
  // A keyed-hash fingerprint that names the key without revealing it.
  KeyId id() const;

 private:
  std::array<unsigned char, kKeyBytes> m_bytes{};
};

// Starts libsodium once; every call below that makes keys or seals or opens data needs it.
bool sodium_ready();

// Seals `plain` under `key` with a fresh nonce, recording where the key lives.
std::string seal(std::string_view plain, const MasterKey& key, MasterKeySource source);

// The plain bytes of sealed `data`, or nothing when it is not sealed, was sealed under
// another key or was tampered with.
std::optional<std::string> open(std::string_view data, const MasterKey& key);

// Whether `data` has the sealed layout (header, nonce and tag all present).
bool is_sealed(std::string_view data);
// Where the master key that sealed `data` lives, or nothing when it is not sealed.
std::optional<MasterKeySource> source_of(std::string_view data);
// The id of the master key that sealed `data`, or nothing when it is not sealed.
std::optional<KeyId> key_id_of(std::string_view data);

// Lower-case hexadecimal, as the keyring's lookup attribute.
std::string key_id_hex(const KeyId& id);

// Standard base64 with padding, as the keyring stores the master key.
std::string encode_base64(std::string_view bytes);
// A master key from its base64 text; nothing for bad text or a wrong length.
std::optional<MasterKey> decode_master_key(std::string_view text);

}  // namespace velune::platform::seal
