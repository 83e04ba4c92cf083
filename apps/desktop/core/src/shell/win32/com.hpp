#pragma once
// Small COM helpers for the WebView2 window: an owning pointer, reference counting for our own
// objects, and completion and event handlers made from lambdas. MinGW has no WRL, and the
// SDK's interfaces carry no __uuidof, so every interface is named with its IID explicitly.

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "WebView2.h"

namespace velune::shell::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a reference of its own.
  explicit ComPtr(T* object) : m_object(object) {
    if (m_object) m_object->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
  ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Adopts a reference the caller already holds (a newly made object).
  static ComPtr adopt(T* object) {
    ComPtr out;
    out.m_object = object;
    return out;
  }

  void reset() {
    if (m_object) std::exchange(m_object, nullptr)->Release();
  }
  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // For out parameters: releases what is held first.
  T** put() {
    reset();
    return &m_object;
  }

  // The same object through another of its interfaces; empty when it has none.
  template <typename U>
  ComPtr<U> query(REFIID iid) const {
    ComPtr<U> out;
    if (m_object) m_object->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* m_object = nullptr;
};

// IUnknown for an object of ours that implements `Interface` and answers for IUnknown and
// `kIids`: the interface itself, and the ones it derives from in a single chain.
template <typename Interface, const IID&... kIids>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, kIids) || ...)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

// A handler interface (one Invoke method) answered by a function.
template <typename Interface, const IID& kIid, typename... Args>
class Handler final : public ComObject<Interface, kIid> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> function) : m_function(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_function(args...); }

 private:
  std::function<HRESULT(Args...)> m_function;
};

// The handler types the window uses.
using EnvironmentCompleted = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                   IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler,
                                    IID_ICoreWebView2NavigationCompletedEventHandler,
                                    ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using PermissionRequested = Handler<ICoreWebView2PermissionRequestedEventHandler,
                                    IID_ICoreWebView2PermissionRequestedEventHandler,
                                    ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using WebResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                     IID_ICoreWebView2WebResourceRequestedEventHandler,
                                     ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using DownloadStarting = Handler<ICoreWebView2DownloadStartingEventHandler,
                                 IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2DownloadStartingEventArgs*>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using FrameCreated =
    Handler<ICoreWebView2FrameCreatedEventHandler, IID_ICoreWebView2FrameCreatedEventHandler,
            ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>;

template <typename H, typename F>
ComPtr<H> make_handler(F&& function) {
  return ComPtr<H>::adopt(new H(std::forward<F>(function)));
}

// A string the SDK handed over (CoTaskMemAlloc'd), as UTF-8; the memory is freed.
std::string take_co_string(LPWSTR text);
// A copy the SDK may free with CoTaskMemFree; null when out of memory.
LPWSTR co_string(std::wstring_view text);

// "0x80070002: The system cannot find the file specified." with the system's words.
std::string hresult_text(HRESULT result);

}  // namespace velune::shell::win32
