#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "commands/command_table.hpp"
#include "workspace/workspace_fixture.hpp"
#include "workspace/workspace_walk.hpp"

namespace velune {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Folders the system refuses to open (on Windows the profile folder's compatibility junctions
// always are), at any level: listed, not entered; only a workspace that cannot be opened fails.
TEST_F(Workspace, AFolderTheSystemRefusesToOpenIsListedWithoutEnteringIt) {
  const fs::path ws = root() / "ws";
  write_file(ws / "a.txt", "");
  write_file(ws / "Application Data" / "inside", "");
  write_file(ws / "docs" / "note", "");
  write_file(ws / "docs" / "closed" / "hidden", "");
  // The inner lambda copies the set, because it outlives this call's parameter. It compares the
  // last path component alone, so a name is refused at whatever level it turns up.
  const auto refusing = [](std::set<std::string> names) {
    return [names](const std::string& dir) {
      return names.contains(fs::path(dir).filename().string());
    };
  };
  // At depth 2 both "Application Data/inside" and "docs/closed/hidden" would be within reach, so
  // their absence from the listing comes from the refusal and not from the depth limit.
  WorkspaceWalk walk{2, {}, {}, refusing({"Application Data", "closed"})};
  ASSERT_TRUE(walk_workspace(ws.string(), "", 0, walk));
  std::set<std::string> listed;
  for (std::string entry : walk.listing) {
    std::replace(entry.begin(), entry.end(), '\\', '/');  // either system's separator
    listed.insert(entry);
  }
  EXPECT_EQ(listed, (std::set<std::string>{"Application Data", "a.txt", "docs", "docs/closed",
                                           "docs/note"}));

  // Here the refused folder is the starting directory itself: the walk must return an error with
  // some text, not succeed with an empty listing.
  WorkspaceWalk closed{2, {}, {}, refusing({"ws"})};
  const Status refused = walk_workspace(ws.string(), "", 0, closed);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
  EXPECT_TRUE(closed.listing.empty());
}

TEST_F(Workspace, DefaultsToTheHomeDirectoryWithoutWritingIt) {
  write_file(home() / "notes.txt", "");
  EXPECT_EQ(resolve_workspace_cwd(), home().string());
  EXPECT_EQ(listing(std::nullopt), std::vector<std::string>{"notes.txt"});
  // Resolving and listing fall back to home without storing that choice; a read must not create
  // the file.
  EXPECT_FALSE(fs::exists(workspace_file()));
}

TEST_F(Workspace, IgnoresAStoredValueThatIsNotATextCwd) {
  // In turn: a number as cwd, an array, an object without cwd, cut-off JSON, and a well-formed
  // object behind a UTF-8 byte order mark. Each counts as nothing stored and yields home instead
  // of an error.
  for (const char* content : {R"({"cwd": 42})", R"(["/srv"])", R"({"dir": "/srv"})", "{",
                              "\xEF\xBB\xBF{\"cwd\": \"/srv\"}"}) {
    write_file(workspace_file(), content);
    EXPECT_EQ(resolve_workspace_cwd(), home().string()) << content;
  }
}

TEST_F(Workspace, StoresTheTextVerbatimAsTheOnlyMember) {
  write_file(workspace_file(), R"({"cwd": "/old", "extra": true})");
  fs::create_directories(root() / "my proj");
  // The trailing slash shows that the path is kept as typed and not normalized.
  const std::string typed = (root() / "my proj").string() + "/";
  ASSERT_TRUE(set_workspace_cwd(typed));
  // The whole file is compared, so the indentation, the absent final line feed and the loss of the
  // old "extra" member are all fixed here. Dumping the path through json escapes the backslashes
  // of a Windows path.
  EXPECT_EQ(read_file(workspace_file()), "{\n  \"cwd\": " + json(typed).dump() + "\n}");
  EXPECT_EQ(resolve_workspace_cwd(), typed);
  EXPECT_FALSE(fs::exists(data_dir() / "workspace.tmp"));
}

// Only an existing directory named by an absolute path is stored: nothing is expanded, and the
// reason is said at once, in Chinese, instead of a later failure in the system's words.
TEST_F(Workspace, RefusesWhatIsNotAnExistingDirectoryAndKeepsTheStoredOne) {
  fs::create_directories(workspace());
  // A valid directory is stored first, so that each refusal below can be shown to leave it in
  // place.
  ASSERT_TRUE(set_workspace_cwd(workspace().string()));
  const std::string file = write_file(root() / "plain.txt", "").string();
  const std::string missing = (root() / "absent").string();
  // The last case holds a NUL after the path of an existing directory: a check that stopped at the
  // NUL would accept it. The std::string(1, '\0') is needed because a plain literal would end
  // there.
  const std::pair<std::string, std::string> cases[] = {
      {"", "请填写工作区目录"},
      {"  ", "请填写工作区目录"},
      {"~/proj", "工作区路径不会展开 ~，请填写完整路径：~/proj"},
      {"~", "工作区路径不会展开 ~，请填写完整路径：~"},
      {"proj", "工作区路径须为完整路径：proj"},
      {"./ws", "工作区路径须为完整路径：./ws"},
      {missing, "工作区目录不存在：" + missing},
      {file, "工作区路径不是文件夹：" + file},
      {workspace().string() + std::string(1, '\0') + "x",
       "工作区路径含有无法使用的字符：" + workspace().string() + std::string(1, '\0') + "x"},
  };
  for (const auto& [typed, refusal] : cases) {
    const Status status = set_workspace_cwd(typed);
    ASSERT_FALSE(status) << typed;
    EXPECT_EQ(status.error(), refusal);
    EXPECT_EQ(resolve_workspace_cwd(), workspace().string()) << typed;
  }
}

TEST_F(Workspace, ListsInPreOrderToTheDepthAndPrunesHiddenTargetAndNodeModules) {
  // "targets" and "node_modules2" guard against pruning by prefix, and "src", whose one child is
  // hidden, must still be listed itself.
  write_tree({"a.txt", "docs/notes.txt", "docs/deep/deeper/deepest/f", ".git/config", ".env",
              "node_modules/x/y", "target/debug/z", "targets/z", "node_modules2/w",
              "src/.hidden/h"});
  use_workspace(workspace());

  // Without a depth the walk goes as far as depth 2: entries directly in the workspace are level
  // 0, so "docs/deep/deeper" is level 2 and listed, while "deepest" at level 3 appears only when 3
  // is asked for below.
  const std::vector<std::string> depth2 = listing(std::nullopt);
  expect_pre_order(depth2);
  EXPECT_EQ(std::set<std::string>(depth2.begin(), depth2.end()),
            (std::set<std::string>{"a.txt", "docs", listed("docs/notes.txt"), listed("docs/deep"),
                                   listed("docs/deep/deeper"), "targets", listed("targets/z"),
                                   "node_modules2", listed("node_modules2/w"), "src"}));
  EXPECT_EQ(depth2.size(), 10u);  // nothing twice

  const std::vector<std::string> depth0 = listing(0);
  EXPECT_EQ(std::set<std::string>(depth0.begin(), depth0.end()),
            (std::set<std::string>{"a.txt", "docs", "targets", "node_modules2", "src"}));
  const std::vector<std::string> depth3 = listing(3);
  EXPECT_NE(std::find(depth3.begin(), depth3.end(), listed("docs/deep/deeper/deepest")),
            depth3.end());
}

TEST_F(Workspace, ExaminesAtMost200EntriesPerDirectoryCountingSkippedOnes) {
  // The workspace ends up with 250 entries: 150 hidden, 99 files and "f0dir". At most 150 of the
  // 200 examined can be hidden, so at least 50 names are always listed, however the system orders
  // them.
  for (int i = 0; i < 150; ++i) write_file(workspace() / ("." + std::to_string(i)), "");
  for (int i = 0; i < 100; ++i) write_file(workspace() / ("f" + std::to_string(i)), "");
  for (int i = 0; i < 250; ++i) write_file(workspace() / "f0dir" / std::to_string(i), "");
  fs::remove(workspace() / "f0");
  use_workspace(workspace());

  // The first 200 entries in the order the system delivers them, as readdir sees it.
  std::vector<std::string> expected;
  int examined = 0;
  for (const auto& entry : fs::directory_iterator(workspace())) {
    // The counter goes up before hidden names are skipped, so they use up the allowance too; the
    // 201st entry finds it at 200 and stops.
    if (examined++ == 200) break;
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') continue;
    expected.push_back(name);
    if (name == "f0dir") {
      // A subdirectory has its own allowance of 200, and its children follow it directly, as
      // pre-order demands. If "f0dir" falls outside the first 200, none of them is expected.
      int inner = 0;
      for (const auto& child : fs::directory_iterator(entry.path())) {
        if (inner++ == 200) break;
        expected.push_back(listed("f0dir/") + child.path().filename().string());
      }
    }
  }
  // Compared as a sequence, not a set, so the listing must keep the order in which the system
  // delivers entries.
  EXPECT_EQ(listing(std::nullopt), expected);
}

TEST_F(Workspace, CommandsAnswerTheStoredTextAndRefuseBadDepths) {
  NullEventSink events;
  AppHandle app{events, std::nullopt, std::nullopt, fs::path()};
  TerminalState terminal;
  CommandContext context{app, terminal};

  // A call without cwd fails before anything is written.
  EXPECT_EQ(call_command(context, "set_workspace_cwd", json::object()).ok(), false);
  EXPECT_FALSE(fs::exists(workspace_file()));
  fs::create_directories(workspace());
  auto set = call_command(context, "set_workspace_cwd", {{"cwd", workspace().string()}});
  ASSERT_TRUE(set);
  EXPECT_EQ(set.value(), ordered_json(nullptr));
  EXPECT_EQ(call_command(context, "get_workspace_cwd", json::object()).value(),
            ordered_json(workspace().string()));

  write_file(workspace() / "x", "");
  EXPECT_EQ(call_command(context, "list_workspace_files", {{"depth", nullptr}}).value(),
            ordered_json::array({"x"}));
  // A negative number, a fraction and 2^32, one more than a 32-bit unsigned depth can hold. They
  // must be refused by an error naming the argument, not wrapped or rounded.
  for (const char* depth : {"-1", "2.5", "4294967296"}) {
    auto refused =
        call_command(context, "list_workspace_files", json{{"depth", json::parse(depth)}});
    ASSERT_FALSE(refused) << depth;
    EXPECT_NE(refused.error().find("depth"), std::string::npos);
  }
}

// Answers from a thread of its own, as a window's chooser does, with what it was told to.
class AnsweringChooser final : public FolderChooser {
 public:
  explicit AnsweringChooser(std::optional<std::string> answer) : m_answer(std::move(answer)) {}
  void choose_folder(const std::string& start, Done done) override {
    // Recorded before the thread starts, so starts() can be read without a lock once the answer
    // has arrived.
    m_starts.push_back(start);
    // The detached thread owns copies of the answer and the callback and never touches this
    // object, which may be destroyed while the thread is still finishing.
    std::thread([answer = m_answer, done = std::move(done)] { done(answer); }).detach();
  }
  const std::vector<std::string>& starts() const { return m_starts; }

 private:
  std::optional<std::string> m_answer;
  std::vector<std::string> m_starts;
};

TEST_F(Workspace, ChoosingAFolderWaitsForTheWindowsChooser) {
  fs::create_directories(workspace());
  ASSERT_TRUE(set_workspace_cwd(workspace().string()));
  NullEventSink events;
  TerminalState terminal;
  struct Case {
    std::optional<std::string> answer;
    json args;
    ordered_json expected;
    std::string start;
  };
  // A picked folder comes back as its text and a chooser closed without a choice as null, which is
  // a success and not an error. With no start argument the chooser opens at the stored workspace.
  const Case cases[] = {
      {"/picked/dir", {{"start", "/from/page"}}, "/picked/dir", "/from/page"},
      {std::nullopt, json::object(), nullptr, workspace().string()},  // the stored workspace
  };
  for (const Case& c : cases) {
    // A new chooser for each case keeps its recorded starts to that one call. It is declared
    // before the app that points to it, so it outlives it.
    AnsweringChooser chooser(c.answer);
    AppHandle app{events, std::nullopt, std::nullopt, fs::path()};
    app.folders = &chooser;
    CommandContext context{app, terminal};
    const CommandResult chosen = call_command(context, "choose_workspace_dir", c.args);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen.value(), c.expected);
    EXPECT_EQ(chooser.starts(), std::vector<std::string>{c.start});
  }
  // With no chooser set in folders the command must answer with an error at once instead of
  // waiting for a choice that cannot come.
  AppHandle windowless{events, std::nullopt, std::nullopt, fs::path()};
  CommandContext context{windowless, terminal};
  const CommandResult refused = call_command(context, "choose_workspace_dir", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "没有窗口，无法选择文件夹");
  EXPECT_EQ(resolve_workspace_cwd(), workspace().string());  // choosing alone stores nothing
}

}  // namespace
}  // namespace velune
