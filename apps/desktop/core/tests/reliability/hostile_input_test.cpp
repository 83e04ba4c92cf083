// Profile ids that try to name a file elsewhere, or no file at all, are refused or stay a file
// inside the key directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "assistant/assistant_fixture.hpp"
#include "assistant/profile_store.hpp"
#include "support/test_env.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;

class HostileInput : public testing::AssistantTest {};

TEST_F(HostileInput, ProfileIdsNeverNameAFileOutsideTheKeyDirectory) {
  const std::string ids[] = {"..",        ".",
                             "...",       "..%2F..%2Fescape",
                             "%00",       "\x01\x1b[31mred",
                             "a\nb",      " ",
                             "-rf",       "~",
                             "$HOME",     std::string(300, 'x'),
                             "../escape", "..\\escape",
                             "C:escape",  std::string("nu\0l", 4),
                             "NUL",       "plain"};
  const fs::path key_dir = key_path("p").parent_path();
  int saved = 0;
  for (const std::string& id : ids) {
    SCOPED_TRACE(::testing::PrintToString(id));
    auto result = save_assistant_profile({id, "N", "http://127.0.0.1:9", "m", "sk-" + id});
    if (!result.ok()) continue;  // refused, or a name the file system cannot hold
    ++saved;
    EXPECT_TRUE(fs::exists(key_path(id)));
  }
  EXPECT_GE(saved, 10);
  int key_files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file() || entry.path() == store_path() ||
        entry.path() == master_key_path()) {
      continue;
    }
    EXPECT_EQ(entry.path().parent_path(), key_dir) << "a file outside the key directory";
    ++key_files;
  }
  EXPECT_EQ(key_files, saved);
}

}  // namespace
}  // namespace velune
