// The sealed-key format on its own: what it seals opens again under the same key only, every
// byte of it is checked, and key files sealed by earlier releases still open.

#include "platform/seal_format.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/text.hpp"

namespace velune::platform::seal {
namespace {

// Gives consecutive byte values, so a test key can be rebuilt from one number: 0 gives 00 01 .. 1f
// and 1 gives 01 02 .. 20.
std::string key_bytes(unsigned char first) {
  std::string bytes(kKeyBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(first + i);
  return bytes;
}

// The result can be dereferenced unchecked because key_bytes returns exactly kKeyBytes bytes, the
// one length from_bytes takes. The default of 0 must stay: the sealed sample from an earlier
// release opens under that key.
MasterKey fixed_key(unsigned char first = 0) {
  return *MasterKey::from_bytes(key_bytes(first));
}

// Reads two digits at a time, so "ff56" becomes the bytes FF 56. An odd digit at the end is
// dropped.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

class SealFormat : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test uses the cipher unless
  // libsodium is ready.
  void SetUp() override { ASSERT_TRUE(sodium_ready()); }
};

// The text takes 13 bytes in UTF-8, 6 of them for the two Chinese characters, so each sealed value
// comes to 62 + 13 = 75 bytes. Source and key id are read back without the key, which lets a
// caller find the right key before opening.
TEST_F(SealFormat, OpensWhatItSealedAndRecordsTheKeyAndItsSource) {
  const MasterKey key = fixed_key();
  for (const auto source : {MasterKeySource::secret_service, MasterKeySource::file}) {
    const std::string sealed = seal("sk-秘密 key", key, source);
    EXPECT_TRUE(is_sealed(sealed));
    EXPECT_EQ(source_of(sealed), source);
    EXPECT_EQ(key_id_of(sealed), key.id());
    EXPECT_EQ(open(sealed, key), "sk-秘密 key");
    // Header, id, nonce, the text and the tag: nothing else.
    EXPECT_EQ(sealed.size(), 4u + 2u + 16u + 24u + std::string("sk-秘密 key").size() + 16u);
    // Never mistaken for a key stored in the clear.
    EXPECT_FALSE(is_valid_utf8(sealed));
  }
  // An empty text is still a valid one: it opens as an empty string, which callers must keep apart
  // from the nullopt of a failed open.
  EXPECT_EQ(open(seal("", key, MasterKeySource::file), key), "");
}

TEST_F(SealFormat, UsesAFreshNonceEachTime) {
  const MasterKey key = fixed_key();
  const std::string one = seal("same", key, MasterKeySource::file);
  const std::string two = seal("same", key, MasterKeySource::file);
  // Same text, key and source, so only the nonce can make the two differ. The second one opens
  // with nothing but the key, which shows that the nonce travels inside the sealed bytes.
  EXPECT_NE(one, two);
  EXPECT_EQ(open(two, key), "same");
}

TEST_F(SealFormat, OpensUnderItsOwnKeyOnly) {
  const std::string sealed = seal("sk-a", fixed_key(0), MasterKeySource::file);
  EXPECT_EQ(open(sealed, fixed_key(1)), std::nullopt);
  // Distinct ids let a reader tell that data belongs to another key without trying to open it.
  EXPECT_NE(fixed_key(0).id(), fixed_key(1).id());
  EXPECT_EQ(open(sealed, MasterKey::generate()), std::nullopt);
}

// Every part of the sealed bytes is covered: a change anywhere makes it unreadable.
TEST_F(SealFormat, RefusesDataChangedAnywhere) {
  // The offsets follow the layout: magic at 0 to 3, format at 4, source at 5, key id at 6 to 21,
  // nonce at 22 to 45, then the ciphertext and a 16-byte tag. "sk-secret" has 9 bytes, so the
  // whole is 71 bytes long and the tag ends at 70. A change of layout means new offsets here.
  const MasterKey key = fixed_key();
  const std::string sealed = seal("sk-secret", key, MasterKeySource::secret_service);
  struct Change {
    const char* part;
    std::size_t at;
  };
  const Change changes[] = {
      {"source", 5},     {"key id", 6},      {"key id end", 21},        {"nonce", 22},
      {"nonce end", 45}, {"ciphertext", 46}, {"tag", sealed.size() - 1}};
  for (const auto& change : changes) {
    // Each row starts from a fresh copy, so exactly one byte differs when it is opened.
    std::string tampered = sealed;
    // The source byte has a mask of its own, the others get their lowest bit flipped. Neither mask
    // is zero, so the byte does change in every row.
    tampered[change.at] = static_cast<char>(tampered[change.at] ^ (change.at == 5 ? 0x15 : 0x01));
    EXPECT_EQ(open(tampered, key), std::nullopt) << change.part;
  }
  EXPECT_EQ(open(sealed.substr(0, sealed.size() - 1), key), std::nullopt) << "cut short";
  EXPECT_EQ(open(sealed + "x", key), std::nullopt) << "extended";
}

TEST_F(SealFormat, TellsSealedDataFromEverythingElse) {
  const std::string sealed = seal("k", fixed_key(), MasterKeySource::file);
  struct Case {
    const char* name;
    std::string data;
    bool sealed;
  };
  // "header only" keeps 4 + 2 + 16 + 24 = 46 bytes and the next row 61, one less than the 62 an
  // empty text seals to. The last three rows keep the full 63 bytes, so the changed field alone
  // has to cause the refusal.
  const Case cases[] = {
      {"sealed", sealed, true},
      {"plain key", "sk-plain-key-stored-in-the-clear-0123456789-abcdefghijklmnop", false},
      {"empty", "", false},
      {"header only", sealed.substr(0, 46), false},
      {"one byte short of a tag", sealed.substr(0, 4 + 2 + 16 + 24 + 15), false},
      {"wrong magic", "\xFEVDK" + sealed.substr(4), false},
      {"format 2", sealed.substr(0, 4) + '\x02' + sealed.substr(5), false},
      {"unknown source", sealed.substr(0, 5) + 'X' + sealed.substr(6), false},
  };
  for (const auto& c : cases) {
    // The three functions must agree on every row: data that is not sealed has neither a source
    // nor a key id.
    EXPECT_EQ(is_sealed(c.data), c.sealed) << c.name;
    EXPECT_EQ(source_of(c.data).has_value(), c.sealed) << c.name;
    EXPECT_EQ(key_id_of(c.data).has_value(), c.sealed) << c.name;
  }
}

// Sealed by the release before the format had a file of its own (master key 00 01 .. 1f in
// the fallback file): key files on disk keep opening.
TEST_F(SealFormat, OpensAKeySealedByAnEarlierRelease) {
  // These 78 bytes are the 62 of overhead plus 16 of text. They must not be regenerated when the
  // format code changes: a failure here means that key files already on users' disks no longer
  // open.
  const std::string earlier = from_hex(
      "ff56444b0146f39a2cad58411cd49f577e5086b8031fddd9cf7ea9bf914b2219"
      "6a6dda4c255994717ca0885bb37a2dd9669952bdc7913077c48e22c956ff5255"
      "62a1d8972390c577f250ab25dd52");
  ASSERT_TRUE(is_sealed(earlier));
  EXPECT_EQ(source_of(earlier), MasterKeySource::file);
  EXPECT_EQ(open(earlier, fixed_key()), "sk-golden-密钥");
}

TEST_F(SealFormat, NamesKeysInLowerCaseHex) {
  const std::string hex = key_id_hex(fixed_key().id());
  // The id has 16 bytes and each takes two digits.
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  EXPECT_NE(hex, key_id_hex(fixed_key(1).id()));
}

TEST_F(SealFormat, CarriesMasterKeysAsStandardBase64) {
  // Six bytes fill two groups of four characters, two bytes need one "=" as padding, and no bytes
  // give no text.
  EXPECT_EQ(encode_base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64(""), "");
  const MasterKey key = fixed_key(7);
  const auto decoded = decode_master_key(encode_base64(key.view()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->view(), key.view());
  // This and the next line decode as base64 but yield the wrong number of bytes, so the length is
  // checked after decoding.
  EXPECT_EQ(decode_master_key(encode_base64(key_bytes(0).substr(1))), std::nullopt) << "31 bytes";
  EXPECT_EQ(decode_master_key(encode_base64(key_bytes(0) + "x")), std::nullopt) << "33 bytes";
  EXPECT_EQ(decode_master_key("not base64 at all!"), std::nullopt);
  // 32 bytes encode to 44 characters. Without the first one 43 are left, which is not a multiple
  // of four.
  EXPECT_EQ(decode_master_key(encode_base64(key.view()).substr(1)), std::nullopt);
}

TEST_F(SealFormat, TakesMasterKeysOfExactlyTheRightLength) {
  EXPECT_TRUE(MasterKey::from_bytes(key_bytes(0)));
  EXPECT_FALSE(MasterKey::from_bytes(key_bytes(0).substr(1)));
  EXPECT_FALSE(MasterKey::from_bytes(key_bytes(0) + "x"));
  // Two generated keys must differ, which a constant or a buffer left unfilled would not manage.
  EXPECT_NE(MasterKey::generate().view(), MasterKey::generate().view());
}

}  // namespace
}  // namespace velune::platform::seal
