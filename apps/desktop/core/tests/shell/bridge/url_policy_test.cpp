/*
 * Checks the shell's decisions about addresses, navigations, responses and bridge operation names
 * by comparing them with tables of expected results. The plain tests loop over a local table,
 * while the navigation cases form a parametrised suite, so each of those rows runs and is reported
 * as its own test. The checks are of the non-fatal kind, so one wrong row does not hide the rows
 * after it. Several rows differ from an accepted one by a single character, which pins where a
 * match has to end.
 */
#include <gtest/gtest.h>

#include "shell/bridge/url_policy.hpp"

namespace velune::shell {
namespace {

TEST(OpenRule, AcceptsWebMailAndPhoneLinksFollowedByAWordCharacter) {
  struct Case {
    const char* url;
    bool openable;
  };
  for (const Case& c :
       {Case{"https://example.com/download", true}, Case{"http://a", true},
        Case{"mailto:someone@example.com", true}, Case{"tel:+123", false}, Case{"tel:0123", true},
        Case{"https://", false}, Case{"https:///x", false}, Case{"https://-x", false},
        Case{"HTTPS://example.com", false}, Case{"file:///etc/passwd", false},
        Case{"javascript:alert(1)", false}, Case{"ftp://example.com", false}, Case{"", false},
        Case{"velune-desk://localhost/", false}}) {
    EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
  }
  // The web rule is narrower than the open rule: a mailto address may be opened but does not count
  // as web.
  EXPECT_FALSE(is_web_url("mailto:a"));
  EXPECT_TRUE(is_web_url("https://_"));
}

TEST(AppOrigin, MatchesOnlyThePagesOwnOrigin) {
  struct Case {
    const char* uri;
    bool ours;
  };
  for (const Case& c :
       {Case{"velune-desk://localhost/", true}, Case{"velune-desk://localhost", true},
        Case{"velune-desk://localhost/assets/a.js", true}, Case{"velune-desk://localhost?x", true},
        Case{"velune-desk://localhost.evil.example/", false},
        Case{"velune-desk://localhost:8080/", false}, Case{"velune-desk://other/", false},
        Case{"http://localhost/", false}, Case{"about:blank", false}, Case{"", false}}) {
    EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
  }
}

struct NavigationCase {
  const char* uri;
  NavigationKind kind;
  bool gesture;
  bool automation;
  NavigationVerdict verdict;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NavigationCase.
void PrintTo(const NavigationCase& c, std::ostream* os) {
  *os << c.uri << (c.gesture ? " by the user" : "") << (c.automation ? " under automation" : "");
}

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, KeepsFramesOnTheOwnOriginAndSendsUsersToTheBrowser) {
  const NavigationCase& c = GetParam();
  EXPECT_EQ(decide_navigation({c.uri, c.kind, c.gesture}, c.automation), c.verdict) << c.uri;
}

using K = NavigationKind;
using V = NavigationVerdict;
INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(
        NavigationCase{"velune-desk://localhost/", K::other, false, false, V::allow},
        NavigationCase{"velune-desk://localhost/x", K::link_clicked, true, false, V::allow},
        NavigationCase{"about:blank", K::other, false, false, V::allow},
        // The download link and other web links leave for the system browser.
        NavigationCase{"https://example.com/d", K::link_clicked, false, false, V::open_externally},
        NavigationCase{"https://example.com/d", K::other, true, false, V::open_externally},
        // An iframe or a script loading a remote page on its own is refused, not opened.
        NavigationCase{"https://example.com/", K::other, false, false, V::refuse},
        NavigationCase{"http://127.0.0.1:8000/", K::form, false, false, V::refuse},
        // No other scheme is ever opened by a navigation.
        NavigationCase{"mailto:a@b.c", K::link_clicked, true, false, V::refuse},
        NavigationCase{"file:///etc/passwd", K::link_clicked, true, false, V::refuse},
        NavigationCase{"data:text/html,hi", K::other, false, false, V::refuse},
        NavigationCase{"velune-desk://localhost.evil/", K::other, false, false, V::refuse},
        // Under automation the driver's own loads go through.
        NavigationCase{"http://127.0.0.1:8000/", K::other, false, true, V::allow},
        NavigationCase{"https://example.com/d", K::link_clicked, false, true, V::open_externally}));

// Foreign content needs both flags set; one alone is refused, whichever it is. The page's own
// origin needs neither.
TEST(ResponsePolicy, ShowsForeignContentOnlyInTheDriversMainFrame) {
  EXPECT_TRUE(response_allowed("velune-desk://localhost/", false, false));
  EXPECT_FALSE(response_allowed("http://127.0.0.1/", true, false));
  EXPECT_TRUE(response_allowed("http://127.0.0.1/", true, true));
  EXPECT_FALSE(response_allowed("http://127.0.0.1/", false, true));
}

// The dot separates the two kinds: a name without one is routed as a command, even when empty,
// while a name with one must match a known operation exactly. "event.listen " with its trailing
// space is therefore refused.
TEST(Capability, GrantsEventsOpenAndRestartAndRefusesOtherOperations) {
  struct Case {
    const char* name;
    Route route;
  };
  for (const Case& c :
       {Case{"get_velune_info", Route::command}, Case{"Get_Velune_Info", Route::command},
        Case{"", Route::command}, Case{"event_listen", Route::command},
        Case{"event.listen", Route::event_listen}, Case{"event.unlisten", Route::event_unlisten},
        Case{"event.ack", Route::event_ack}, Case{"link.open", Route::link_open},
        Case{"app.restart", Route::app_restart}, Case{"app.exit", Route::refused},
        Case{"program.run", Route::refused}, Case{"event.emit", Route::refused},
        Case{"Event.listen", Route::refused}, Case{"event.listen ", Route::refused},
        Case{".", Route::refused}}) {
    EXPECT_EQ(route_of(c.name), c.route) << c.name;
  }
  EXPECT_EQ(refused_text("app.exit"), "app.exit not allowed");
}

}  // namespace
}  // namespace velune::shell
