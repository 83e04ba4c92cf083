/*
 * Seals byte strings under a master key with libsodium and opens them again. The layout check in
 * is_sealed guards every reader of the header: source_of and key_id_of go through it, and open
 * goes through key_id_of, so fixed offsets are read only after the length is known to suffice.
 * sodium_ready has to succeed before keys are made or data is sealed or opened.
 */
#include "platform/seal_format.hpp"

#include <sodium.h>

#include <cstring>

namespace velune::platform::seal {

namespace {

constexpr std::string_view kMagic = "\xFFVDK";
constexpr unsigned char kFormat = 1;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// Magic 4 + format and source 2 + id 16 = 22 bytes; with the 24-byte nonce the header is 46, and
// with the 16-byte tag the shortest sealed text is 62.
constexpr std::size_t kAdBytes = kMagic.size() + 2 + kIdBytes;
constexpr std::size_t kHeaderBytes = kAdBytes + kNonceBytes;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

const unsigned char* bytes_of(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

}  // namespace

MasterKey::~MasterKey() {
  // A plain memset on a dying object could be optimised away; sodium_memzero is not. Each copy
  // wipes its own bytes.
  sodium_memzero(m_bytes.data(), m_bytes.size());
}

MasterKey MasterKey::generate() {
  MasterKey key;
  crypto_aead_xchacha20poly1305_ietf_keygen(key.m_bytes.data());
  return key;
}

std::optional<MasterKey> MasterKey::from_bytes(std::string_view bytes) {
  if (bytes.size() != kKeyBytes) return std::nullopt;
  MasterKey key;
  std::memcpy(key.m_bytes.data(), bytes.data(), kKeyBytes);
  return key;
}

KeyId MasterKey::id() const {
  KeyId id{};
  // No hash key is passed, so equal master keys give equal ids in every process.
  crypto_generichash(id.data(), id.size(), m_bytes.data(), m_bytes.size(), nullptr, 0);
  return id;
}

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is
  // failure. The static keeps the first outcome for good.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string seal(std::string_view plain, const MasterKey& key, MasterKeySource source) {
  std::string out(kHeaderBytes + plain.size() + kTagBytes, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(bytes, kMagic.data(), kMagic.size());
  bytes[kMagic.size()] = kFormat;
  bytes[kMagic.size() + 1] = source == MasterKeySource::secret_service ? 'S' : 'F';
  const KeyId id = key.id();
  std::memcpy(bytes + kMagic.size() + 2, id.data(), id.size());
  // The first 22 bytes must be complete before encryption, which authenticates them: changing 'S'
  // to 'F' later makes open fail.
  randombytes_buf(bytes + kAdBytes, kNonceBytes);
  unsigned long long sealed_length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(bytes + kHeaderBytes, &sealed_length, bytes_of(plain),
                                             plain.size(), bytes, kAdBytes, nullptr,
                                             bytes + kAdBytes, key.data());
  out.resize(kHeaderBytes + sealed_length);
  return out;
}

std::optional<std::string> open(std::string_view data, const MasterKey& key) {
  const auto id = key_id_of(data);
  if (!id || *id != key.id()) return std::nullopt;
  const unsigned char* bytes = bytes_of(data);
  // Cannot underflow: key_id_of has already required at least 62 bytes. Exactly 62 opens to an
  // empty string, distinct from nullopt.
  std::string plain(data.size() - kHeaderBytes - kTagBytes, '\0');
  unsigned long long plain_length = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()),
                                                 &plain_length, nullptr, bytes + kHeaderBytes,
                                                 data.size() - kHeaderBytes, bytes, kAdBytes,
                                                 bytes + kAdBytes, key.data()) != 0) {
    return std::nullopt;
  }
  plain.resize(plain_length);
  return plain;
}

bool is_sealed(std::string_view data) {
  return data.size() >= kHeaderBytes + kTagBytes && data.starts_with(kMagic) &&
         static_cast<unsigned char>(data[kMagic.size()]) == kFormat &&
         (data[kMagic.size() + 1] == 'S' || data[kMagic.size() + 1] == 'F');
}

std::optional<MasterKeySource> source_of(std::string_view data) {
  if (!is_sealed(data)) return std::nullopt;
  // Read without a key, so the source byte is not authenticated until open succeeds.
  return data[kMagic.size() + 1] == 'S' ? MasterKeySource::secret_service : MasterKeySource::file;
}

std::optional<KeyId> key_id_of(std::string_view data) {
  if (!is_sealed(data)) return std::nullopt;
  KeyId id{};
  std::memcpy(id.data(), data.data() + kMagic.size() + 2, id.size());
  return id;
}

std::string key_id_hex(const KeyId& id) {
  std::array<char, kIdBytes * 2 + 1> text{};
  sodium_bin2hex(text.data(), text.size(), id.data(), id.size());
  return text.data();
}

std::string encode_base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes_of(bytes), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL, which is cut here: 32 bytes need a buffer of 45
  // and leave 44 characters.
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::optional<MasterKey> decode_master_key(std::string_view text) {
  // The spare byte lets a 33-byte value decode and then be refused by from_bytes; anything longer
  // fails in the decoder.
  std::array<unsigned char, kKeyBytes + 1> bytes{};
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  auto key = MasterKey::from_bytes({reinterpret_cast<const char*>(bytes.data()), length});
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

}  // namespace velune::platform::seal
