// An API key in the memory of the Windows build: no copy outlives the call that needs it. The
// memory of a running desk-invoke session is read from here (every committed, readable region),
// as a full dump of the process would hold it.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "assistant/assistant_fixture.hpp"
#include "assistant/chat_server.hpp"
#include "support/desk_session.hpp"
#include "support/wait.hpp"

namespace velune {
namespace {

// The child named `name` (the newest, if several) of process `parent`.
std::optional<DWORD> child_named(DWORD parent, const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<DWORD> found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, name) == 0) {
      found = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  return found;
}

// The desk-invoke this process started (and the only one it runs now).
std::optional<DWORD> desk_invoke_child() {
  return child_named(GetCurrentProcessId(), L"desk-invoke.exe");
}

// Where `secret` is, in UTF-8 or UTF-16, in the committed, readable memory of process `pid`:
// one line per copy, its address and what surrounds it (the secret itself left out); nothing
// when the process cannot be read.
std::optional<std::vector<std::string>> copies_in_memory(DWORD pid, const std::string& secret) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return std::nullopt;
  std::string wide;
  for (const char c : secret) wide += {c, '\0'};
  std::vector<std::string> copies;
  std::vector<char> region_bytes;
  MEMORY_BASIC_INFORMATION region{};
  for (auto* at = static_cast<char*>(nullptr);
       VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;
       at = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_COMMIT || region.Protect == 0 ||
        (region.Protect & (PAGE_NOACCESS | PAGE_GUARD))) {
      continue;
    }
    region_bytes.resize(region.RegionSize);
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, region.BaseAddress, region_bytes.data(), region_bytes.size(),
                           &got)) {
      continue;  // gone meanwhile
    }
    const auto begin = region_bytes.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(got);
    for (const std::string* needle : {&secret, static_cast<const std::string*>(&wide)}) {
      for (auto it = begin; (it = std::search(it, end, needle->begin(), needle->end())) != end;
           it += static_cast<std::ptrdiff_t>(needle->size())) {
        std::string around(std::max(begin, it - 48), it);
        around += "<key>";
        around.append(it + static_cast<std::ptrdiff_t>(needle->size()),
                      std::min(end, it + static_cast<std::ptrdiff_t>(needle->size()) + 16));
        for (char& c : around) c = (c >= 32 && c <= 126) ? c : '.';
        char where[64];
        std::snprintf(where, sizeof where, "%s at %p: ", needle == &wide ? "UTF-16" : "UTF-8",
                      static_cast<void*>(static_cast<char*>(region.BaseAddress) + (it - begin)));
        copies.push_back(where + around);
      }
    }
  }
  CloseHandle(process);
  return copies;
}

std::string lines(const std::vector<std::string>& copies) {
  std::string text;
  for (const auto& copy : copies) text += copy + "\n";
  return text;
}

class HostileInputWindows : public testing::AssistantTest {
 protected:
  // Made at run time, so that the text is in no program's image.
  static std::string canary() {
    std::string key = "sk-velune-memory-canary-";
    for (char c = 'q'; c > 'h'; --c) key += c;
    return key;
  }
  static ordered_json profile(const std::string& url) {
    return testing::canary_profile(url, canary());
  }
};

TEST_F(HostileInputWindows, NoCopyOfASavedKeyStaysInTheMemoryOfTheProcess) {
  testing::DeskSession saving;
  const ordered_json saved =
      saving.call("save_assistant_profile", {{"profile", profile("http://127.0.0.1:9/v1")}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  const auto pid = desk_invoke_child();
  ASSERT_TRUE(pid);
  const auto copies = copies_in_memory(*pid, canary());
  if (!copies) GTEST_SKIP() << "the session's memory cannot be read here";
  EXPECT_EQ(copies->size(), 0u) << lines(*copies);
}

// The request is made by a helper process of desk-invoke's, which ends with it: what WinHTTP
// keeps of the header lines it was given (in its heap, where no wiping of ours reaches) goes
// with the helper. While the chat waits for its answer the helper holds the key; after the
// answer neither process does.
TEST_F(HostileInputWindows, NoCopyOfTheKeyOutlivesTheChatInTheMemoryOfTheProcess) {
  testing::ChatServer chat;
  auto hold = chat.hold_replies();
  chat.respond({200, "application/json", testing::completion_with_content(R"("done")"), ""});
  {
    testing::DeskSession saving;
    ASSERT_TRUE(saving.call("save_assistant_profile", {{"profile", profile(chat.base_url())}})
                    .contains("ok"));
  }

  testing::DeskSession session;
  const int call = session.send("assistant_chat", {{"message", "hi"}, {"mode", "chat"}});
  ASSERT_TRUE(testing::eventually([&] { return !chat.requests().empty(); }));
  EXPECT_EQ(chat.requests()[0].header("authorization"), "Bearer " + canary());
  const auto pid = desk_invoke_child();
  ASSERT_TRUE(pid);
  const auto helper = child_named(*pid, L"desk-http.exe");
  ASSERT_TRUE(helper) << "the request is not made by a helper process";
  const auto in_helper = copies_in_memory(*helper, canary());
  const auto during = copies_in_memory(*pid, canary());
  hold.release();
  EXPECT_EQ(session.answer(call).dump(), R"({"id":1,"ok":"done"})");
  EXPECT_FALSE(child_named(*pid, L"desk-http.exe")) << "the helper outlived its request";
  const auto after = copies_in_memory(*pid, canary());
  if (!in_helper || !during || !after) GTEST_SKIP() << "the memory cannot be read here";
  std::printf("copies of the key during the chat: helper %zu, desk-invoke %zu; after it: %zu\n",
              in_helper->size(), during->size(), after->size());
  // The search finds the copies the system's client holds while it sends.
  EXPECT_GT(in_helper->size(), 0u);
  EXPECT_EQ(after->size(), 0u) << lines(*after);
}

}  // namespace
}  // namespace velune
