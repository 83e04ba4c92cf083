#pragma once
// Where the WebView2 environment comes from: the SDK's loader (WebView2Loader.dll beside the
// executable, loaded at run time: MinGW cannot link its static library) or, under test, a
// stand-in runtime handed to the window in its place.

#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "shell/win32/com.hpp"

namespace velune::shell::win32 {

// CreateCoreWebView2EnvironmentWithOptions with the browser folder left to the loader (the
// installed Evergreen runtime).
using EnvironmentFactory =
    std::function<HRESULT(PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

inline constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

// The loader in `dir`. Fails, naming WebView2, when it cannot be loaded or lacks the entry.
Result<EnvironmentFactory> loader_environment_factory(const std::filesystem::path& dir);

// The options the window asks for: the page's scheme ("velune-desk", with the authority
// "localhost") registered as secure, reachable from the page's own origin only.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

// The web view's profile: the local application-data folder joined with "Velune Desk"
// ("./Velune Desk" when the system has no such folder).
std::filesystem::path web_view_user_data_dir();  // platform::state_home() on Windows

}  // namespace velune::shell::win32
