/*
 * Supplies what is needed to create a WebView2 environment: a callable around the loader's entry
 * point, an options object and the profile folder. The options object holds a registration for the
 * application's scheme, and the runtime reads both through COM getters. Strings and arrays handed
 * out are COM task memory that the receiver frees, and registrations go out with a reference added
 * for the receiver to release.
 */
#include "shell/win32/web_view_environment.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "common/text_windows.hpp"
#include "platform/user_dirs.hpp"
#include "shell/bridge/url_policy.hpp"

namespace velune::shell::win32 {

namespace fs = std::filesystem;

namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The Win32 code is wrapped as an HRESULT because hresult_text takes one: error 126 becomes
// 0x8007007E.
std::string last_error_text() {
  return hresult_text(HRESULT_FROM_WIN32(GetLastError()));
}

// Gives the caller its own copy, so later changes to the member don't affect it. When the
// allocation fails, the out value is left null beside E_OUTOFMEMORY.
HRESULT copy_out(LPWSTR* out, std::wstring_view text) {
  if (!out) return E_POINTER;
  *out = co_string(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Describes one custom scheme and the origins that may request it. The name is fixed at
// construction, while the origins and both flags can be replaced through the setters.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration,
                                                  IID_ICoreWebView2CustomSchemeRegistration> {
 public:
  SchemeRegistration(std::wstring scheme, std::vector<std::wstring> origins)
      : m_scheme(std::move(scheme)), m_origins(std::move(origins)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return copy_out(name, m_scheme);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = m_secure;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    m_secure = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    // Both out values are cleared before anything can fail, so an error leaves a count of 0 and a
    // null list. An empty list is answered the same way, but with S_OK.
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (m_origins.empty()) return S_OK;
    // The array and each string in it are separate allocations: two origins make three blocks for
    // the receiver to free.
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR) * m_origins.size()));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_origins.size(); ++i) {
      list[i] = co_string(m_origins[i]);
      if (!list[i]) {
        // Undoes a partial copy: if the string at index 2 fails, those at 0 and 1 are freed, then
        // the array, so the caller has nothing to release.
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(m_origins.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // A null pointer is accepted only with a count of 0, which gives an empty range and clears the
    // list.
    if (count > 0 && !origins) return E_POINTER;
    m_origins.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = m_authority;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    m_authority = value;
    return S_OK;
  }

 private:
  std::wstring m_scheme;
  std::vector<std::wstring> m_origins;
  BOOL m_secure = TRUE;
  // With an authority, URLs of the scheme carry a host, and the host becomes part of the origin
  // that the allowed list is compared with.
  BOOL m_authority = TRUE;
};

// Both option interfaces on one object, as the loader expects to find them.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions() {
    const std::wstring origin = utf8_to_wide(kAppOrigin);
    m_schemes.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
        new SchemeRegistration(utf8_to_wide(kAppScheme), {origin})));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is always answered through the same base, because COM compares those pointers to
    // tell whether two interfaces belong to one object. The casts matter: each base has its own
    // address inside the object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local because m_refs no longer exists after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(value, m_arguments);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A null argument is stored as an empty string, since a std::wstring cannot be assigned from a
    // null pointer.
    m_arguments = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(value, m_language);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    m_language = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(value, m_target_version);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    m_target_version = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    // Single sign-on stays off: the setter below accepts any value and drops it, so putting TRUE
    // still reads back FALSE.
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(void*) * m_schemes.size()));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_schemes.size(); ++i) {
      list[i] = m_schemes[i].get();
      // Each pointer copied into the array needs its own reference, because the receiver releases
      // every entry while m_schemes keeps its own.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(m_schemes.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count > 0 && !registrations) return E_POINTER;
    // The new list replaces the old one, including the registration made by the constructor. A
    // caller that adds a scheme must pass the application's own again to keep it.
    m_schemes.clear();
    for (UINT32 i = 0; i < count; ++i) {
      m_schemes.emplace_back(registrations[i]);
    }
    return S_OK;
  }

 private:
  // Private, so the object can only live on the heap and ends through Release().
  ~EnvironmentOptions() = default;

  // Starts at 1 for the creator's reference, which make_environment_options() hands to adopt()
  // without another AddRef.
  std::atomic<ULONG> m_refs{1};
  std::wstring m_arguments;
  std::wstring m_language;
  // The runtime version this SDK was made for, as the loader's compatibility check wants it.
  std::wstring m_target_version = VELUNE_WEBVIEW2_TARGET_VERSION;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> m_schemes;
};

}  // namespace

Result<EnvironmentFactory> loader_environment_factory(const fs::path& dir) {
  // The altered search path flag expects an absolute path, so `dir` should be one.
  const fs::path dll = dir / kLoaderDll;
  // Only from our own folder: never a copy found elsewhere on the search path.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    return make_error("the WebView2 loader could not be loaded from " + wide_to_utf8(dll.native()) +
                      ": " + last_error_text());
  }
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    return make_error("the WebView2 loader " + wide_to_utf8(dll.native()) +
                      " has no CreateCoreWebView2EnvironmentWithOptions: " + last_error_text());
  }
  // The callable keeps only the raw entry address, so the DLL must stay loaded while any copy of
  // it is in use. That is why the module is not freed here.
  return EnvironmentFactory(
      [create](PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        return create(nullptr, user_data, options, done);
      });
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
}

fs::path web_view_user_data_dir() {
  const auto local = platform::state_home();
  // The fallback is relative, so the profile then depends on the process's working directory.
  return (local ? *local : fs::path(".")) / "Velune Desk";
}

}  // namespace velune::shell::win32
