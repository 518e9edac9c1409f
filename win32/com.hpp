// Small COM helpers: a handler object that forwards `Invoke` to a callable, and an owner for
// strings that COM hands out with CoTaskMemAlloc.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace quillmere
{
template <class Interface, class Method> class ComHandlerImpl;

// A reference-counted COM handler answering QueryInterface for IUnknown and `Interface`; its
// Invoke has the interface's own signature and calls the stored function. It is specialised on
// `&Interface::Invoke` so the parameter list always matches the vtable slot exactly.
template <class Interface, class... Args>
class ComHandlerImpl<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface
{
  public:
    using Function = std::function<HRESULT(Args...)>;

    explicit ComHandlerImpl(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface))
        {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override
    {
        // Nothing may unwind into the runtime that called us.
        try
        {
            return function_ ? function_(args...) : S_OK;
        }
        catch (...)
        {
            return E_UNEXPECTED;
        }
    }

  private:
    ~ComHandlerImpl() = default;

    std::atomic<ULONG> references_{1};
    Function function_;
};

template <class Interface>
using ComHandler = ComHandlerImpl<Interface, decltype(&Interface::Invoke)>;

// Makes a handler object for `Interface` around `function`; the pointer holds its only reference.
// The pointer takes the new object's reference over directly rather than through Attach, which in
// mingw-w64's ComPtr adds one more (in Microsoft's it does not), so the object would never be
// freed.
template <class Interface, class Function>
Microsoft::WRL::ComPtr<Interface> makeHandler(Function&& function)
{
    Microsoft::WRL::ComPtr<Interface> handler;
    *handler.GetAddressOf() = new ComHandler<Interface>(std::forward<Function>(function));
    return handler;
}

// Owns a string returned through an `LPWSTR*` out parameter and frees it with CoTaskMemFree.
class CoTaskMemString
{
  public:
    CoTaskMemString() = default;
    CoTaskMemString(const CoTaskMemString&) = delete;
    CoTaskMemString& operator=(const CoTaskMemString&) = delete;
    ~CoTaskMemString() { CoTaskMemFree(text_); }

    LPWSTR* put()
    {
        CoTaskMemFree(text_);
        text_ = nullptr;
        return &text_;
    }
    const wchar_t* get() const noexcept { return text_; }
    explicit operator bool() const noexcept { return text_ != nullptr; }

  private:
    LPWSTR text_ = nullptr;
};
} // namespace quillmere
