/*
 * Checks how assistant profiles are listed, saved and read back, with the profiles in one JSON
 * store and each API key in a file of its own. The tests prepare the disk through the fixture,
 * either with raw text from write_store() and write_file() or with a real save(), and then compare
 * the listed profiles with what is on disk. Many of them care as much about what must stay
 * untouched: a refused or failed save may not alter the store, and an unreadable store may not be
 * lost.
 */
#include <gtest/gtest.h>

#include <regex>

#include "assistant/api_keys.hpp"
#include "assistant/assistant_fixture.hpp"
#include "assistant/profile_store.hpp"
#include "common/json_file.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// The whole string must match, in lower case. The fixed 4 opening the third group is the version,
// and 8, 9, a or b opening the fourth is the variant: "4a1f" passes as a third group, "1a1f" does
// not.
bool is_uuid_v4(const std::string& id) {
  static const std::regex pattern(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(id, pattern);
}

// With the error code overload a missing directory gives an empty list instead of an exception.
std::vector<fs::path> entries_of(const fs::path& dir) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename());
  return names;
}

class ProfileStore : public testing::AssistantTest {};

TEST_F(ProfileStore, FirstStartListsOneDefaultProfileAndWritesNothing) {
  const auto profiles = get_assistant_profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_TRUE(is_uuid_v4(profiles[0].id)) << profiles[0].id;
  EXPECT_EQ(profiles[0].name, "Default");
  EXPECT_EQ(profiles[0].api_url, "https://api.openai.com/v1");
  EXPECT_EQ(profiles[0].model, "gpt-4o-mini");
  EXPECT_FALSE(profiles[0].has_api_key);
  // Compared as text to pin the member order as well: id, name, apiUrl, model, hasApiKey. The
  // store file sorts its members instead.
  EXPECT_EQ(
      to_json(profiles[0]).dump(),
      R"({"id":")" + profiles[0].id +
          R"(","name":"Default","apiUrl":"https://api.openai.com/v1","model":"gpt-4o-mini","hasApiKey":false})");
  // Even the data directory must not appear, although an id was already handed out for the default
  // profile.
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(ProfileStore, NewIdsAreDistinctVersion4Uuids) {
  const std::string a = new_profile_id();
  const std::string b = new_profile_id();
  EXPECT_TRUE(is_uuid_v4(a)) << a;
  EXPECT_TRUE(is_uuid_v4(b)) << b;
  EXPECT_NE(a, b);
}

// The page edits the first listed profile and saves it under the id it was listed with.
TEST_F(ProfileStore, SavingTheListedDefaultWithAKeyMakesItTheFirstAndActiveProfile) {
  // The save has to recognise this id as the listed default. If it did not, the default could be
  // lost or a second profile could appear beside it.
  const std::string id = get_assistant_profiles().front().id;
  SaveProfileInput input{id, "Default", "https://api.openai.com/v1", "gpt-4o-mini", "sk-first"};
  auto saved = save_assistant_profile(input);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(saved.value().has_api_key);

  const auto profiles = get_assistant_profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].id, id);
  EXPECT_TRUE(profiles[0].has_api_key);
  EXPECT_TRUE(fs::exists(key_path(id)));
  // Members in ascending key order, two-space indentation, the key nowhere in the store.
  EXPECT_EQ(read_file(store_path()),
            "{\n"
            "  \"active_profile_id\": \"" +
                id +
                "\",\n"
                "  \"profiles\": [\n"
                "    {\n"
                "      \"apiUrl\": \"https://api.openai.com/v1\",\n"
                "      \"hasApiKey\": true,\n"
                "      \"id\": \"" +
                id +
                "\",\n"
                "      \"model\": \"gpt-4o-mini\",\n"
                "      \"name\": \"Default\"\n"
                "    }\n"
                "  ],\n"
                "  \"version\": 1\n"
                "}");
}

TEST_F(ProfileStore, SavingAgainWithoutANewKeyKeepsTheStoredKey) {
  save("p1", "http://a", "sk-kept");
  // The key file's raw bytes, compared at the end to show that the later saves left the file
  // alone.
  const std::string sealed = read_file(key_path("p1"));
  // An empty key and an absent one both mean "no new key". Neither may erase the stored one, while
  // the other fields, here the URL, are still updated.
  for (std::optional<std::string> key :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    const auto saved = save("p1", "http://b", key);
    EXPECT_TRUE(saved.has_api_key);
    EXPECT_EQ(saved.api_url, "http://b");
  }
  EXPECT_EQ(read_file(key_path("p1")), sealed);
  EXPECT_EQ(read_api_key("p1"), "sk-kept");
}

TEST_F(ProfileStore, SavingWithoutIdAppendsANewActiveProfileBehindTheFirst) {
  save("first", "http://a", "sk-1");
  // No id is given, so the save has to make one. The assertions below find the new profile through
  // the returned value.
  auto added = save_assistant_profile({std::nullopt, "Second", "http://b", "m-2", std::nullopt});
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_TRUE(is_uuid_v4(added.value().id));
  EXPECT_FALSE(added.value().has_api_key);

  const auto profiles = get_assistant_profiles();
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].id, "first");
  EXPECT_EQ(profiles[1].id, added.value().id);
  EXPECT_EQ(load_assistant_store().active_profile_id, added.value().id);

  // Saving the first again replaces it in place and makes it active again.
  save("first", "http://c", std::nullopt);
  const auto store = load_assistant_store();
  ASSERT_EQ(store.profiles.size(), 2u);
  EXPECT_EQ(store.profiles[0].api_url, "http://c");
  EXPECT_EQ(store.active_profile_id, "first");
}

// Version 7 must survive the save rather than be reset to 1. "extra" and "note" go because only
// known members are written back. Profile x stays at index 0 and y is added behind it, giving two.
TEST_F(ProfileStore, KeepsTheVersionAndDropsUnknownMembersOnSave) {
  write_store(R"({"version": 7, "extra": true, "active_profile_id": "x", "profiles": [
    {"id": "x", "name": "X", "apiUrl": "u", "model": "m", "hasApiKey": false, "note": "n"}]})");
  save("y", "http://y", std::nullopt);
  const auto document = read_json_file(store_path());
  ASSERT_TRUE(document);
  EXPECT_EQ((*document)["version"], 7);
  EXPECT_FALSE(document->contains("extra"));
  EXPECT_FALSE((*document)["profiles"][0].contains("note"));
  EXPECT_EQ((*document)["profiles"].size(), 2u);
}

// Each store below is unusable as a whole, so the default store stands in for it.
TEST_F(ProfileStore, ReadsAStoreWithAMissingOrMistypedMemberAsTheDefault) {
  // A valid profile named "X", so each store using it is broken somewhere else. Seeing "Default"
  // below then proves that nothing was salvaged from the store.
  const std::string profile = R"({"id":"x","name":"X","apiUrl":"u","model":"m","hasApiKey":false})";
  // The versions 256 and -1 fall outside 0 to 255, and 1.0 is a number but not an integer. One bad
  // element, the 3 behind a valid profile, spoils the whole list. A leading byte order mark is
  // refused too, although the JSON behind it is well formed.
  const std::vector<std::string> stores = {
      R"({"version":1,"active_profile_id":"x","profiles":[{"id":"x","name":"X","apiUrl":"u","model":"m"}]})",
      R"({"version":1,"active_profile_id":"x","profiles":[{"id":"x","name":"X","apiUrl":"u","model":"m","hasApiKey":"true"}]})",
      R"({"version":256,"active_profile_id":"x","profiles":[)" + profile + "]}",
      R"({"version":-1,"active_profile_id":"x","profiles":[)" + profile + "]}",
      R"({"version":1.0,"active_profile_id":"x","profiles":[)" + profile + "]}",
      R"({"version":"1","active_profile_id":"x","profiles":[)" + profile + "]}",
      R"({"active_profile_id":"x","profiles":[)" + profile + "]}",
      R"({"version":1,"profiles":[)" + profile + "]}",
      R"({"version":1,"active_profile_id":"x","profiles":{}})",
      R"({"version":1,"active_profile_id":"x","profiles":[)" + profile + ",3]}",
      "[" + profile + "]",
      "\xEF\xBB\xBF{\"version\":1,\"active_profile_id\":\"x\",\"profiles\":[]}",
      "not json",
  };
  for (const auto& text : stores) {
    SCOPED_TRACE(text);
    write_store(text);
    const auto profiles = get_assistant_profiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "Default");
  }
}

TEST_F(ProfileStore, ReadsHasApiKeyFromTheKeyFileNotFromTheStore) {
  // Both flags are stored the wrong way round: a claims a key but has no file, b denies one but
  // gets a file below. The listing has to reverse both.
  write_store(R"({"version":1,"active_profile_id":"a","profiles":[
    {"id":"a","name":"A","apiUrl":"u","model":"m","hasApiKey":true},
    {"id":"b","name":"B","apiUrl":"u","model":"m","hasApiKey":false}]})");
  write_file(key_path("b"), "sk-b");
  const auto profiles = get_assistant_profiles();
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_FALSE(profiles[0].has_api_key);  // its key file was deleted by hand
  EXPECT_TRUE(profiles[1].has_api_key);
}

TEST_F(ProfileStore, AnActiveIdNamingNoProfileMeansNoActiveProfile) {
  write_store(R"({"version":1,"active_profile_id":"gone","profiles":[
    {"id":"a","name":"A","apiUrl":"u","model":"m","hasApiKey":false},
    {"id":"b","name":"B","apiUrl":"u","model":"m","hasApiKey":false}]})");
  // There is no fallback to the first profile, and the dangling id does not make the store
  // unusable: both profiles are still listed.
  EXPECT_EQ(active_profile_with_key().outcome, ActiveProfileWithKey::Outcome::no_active_profile);
  EXPECT_EQ(get_assistant_profiles().size(), 2u);
}

TEST_F(ProfileStore, ActiveProfileComesWithItsKeyOrReportsTheKeyMissing) {
  save("a", "http://a", std::nullopt);
  auto active = active_profile_with_key();
  EXPECT_EQ(active.outcome, ActiveProfileWithKey::Outcome::no_key);
  // The profile is filled in even when its key is missing, so a caller can tell which one lacks
  // it.
  EXPECT_EQ(active.profile.id, "a");

  save("a", "http://a", " sk with spaces \n");
  active = active_profile_with_key();
  EXPECT_EQ(active.outcome, ActiveProfileWithKey::Outcome::found);
  EXPECT_EQ(active.api_key, " sk with spaces \n");  // as typed, not trimmed
}

TEST_F(ProfileStore, RefusesIdsThatWouldNotNameAFileInTheKeyDirectory) {
  // An unreadable store is normally moved aside by a save. Starting with one shows that the id is
  // refused before that step.
  write_store("garbage");
  // The ids try both kinds of slash, a colon and an embedded NUL. The last needs its length of 4,
  // since the string would otherwise end at the NUL and become the acceptable id "n".
  for (const std::string& id :
       {std::string("a/b"), std::string("..\\x"), std::string("c:d"), std::string("n\0ul", 4)}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(assistant_key_path(id));
    auto saved = save_assistant_profile({id, "N", "u", "m", "sk"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), refused_profile_id_text());
    // The message must not repeat the key that came with the refused profile.
    EXPECT_EQ(saved.error().find("sk"), std::string::npos);
  }
  // Nothing written: no key directory, the unreadable store left where it was.
  EXPECT_FALSE(fs::exists(data_dir() / "credentials"));
  EXPECT_EQ(read_file(store_path()), "garbage");
  // The single entry is the store itself, so no copy was moved aside either.
  EXPECT_EQ(entries_of(data_dir()).size(), 1u);
}

TEST_F(ProfileStore, MovesAnUnreadableStoreAsideBeforeTheFirstSave) {
  write_store("{\"version\": 1, truncated");
  // The id comes from the default store that stands in for the broken one. Saving under it has to
  // leave one profile, not two.
  const std::string id = get_assistant_profiles().front().id;
  save(id, "http://a", std::nullopt);

  const auto profiles = get_assistant_profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].id, id);
  std::vector<fs::path> kept;
  for (const auto& name : entries_of(data_dir())) {
    // The full name has a varying suffix, so the moved file is found by its prefix.
    if (name.string().starts_with("desk-assistant-v1.json.unreadable-")) kept.push_back(name);
  }
  ASSERT_EQ(kept.size(), 1u);
  // The broken text is kept byte for byte, so its contents can still be recovered by hand.
  EXPECT_EQ(read_file(data_dir() / kept[0]), "{\"version\": 1, truncated");

  // A second unreadable store within the same second gets a name of its own.
  write_store("again");
  save(id, "http://a", std::nullopt);
  int moved = 0;
  for (const auto& name : entries_of(data_dir())) {
    // Adds one for each matching name. A count of 2 shows that the second move did not overwrite
    // the first file.
    moved += name.string().starts_with("desk-assistant-v1.json.unreadable-");
  }
  EXPECT_EQ(moved, 2);
}

TEST_F(ProfileStore, AFailedKeyWriteLeavesTheStoreUntouched) {
  // Saved without a key, so that no key directory is made and the plain file below can take its
  // name.
  save("a", "http://a", std::nullopt);
  const std::string before = read_file(store_path());
  // Creating a key file below a regular file fails, and the system's own text for that is the
  // error expected from the save.
  write_file(data_dir() / "credentials", "a file where the key directory belongs");
  auto saved = save_assistant_profile({"b", "B", "http://b", "m", "sk-b"});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Not a directory");
  // The key has to be written before the store. In the other order, profile b would already be
  // recorded when its key failed.
  EXPECT_EQ(read_file(store_path()), before);
}

}  // namespace
}  // namespace velune
