// A minimal environment-completed handler for the stand-in loaders: records what Invoke got.
#pragma once

#include <windows.h>

namespace quillmere::test
{
// Laid out as a COM object: a pointer to IUnknown's three methods followed by Invoke.
struct CompletedHandler
{
    struct Table
    {
        HRESULT(STDMETHODCALLTYPE* QueryInterface)(CompletedHandler*, const IID&, void**);
        ULONG(STDMETHODCALLTYPE* AddRef)(CompletedHandler*);
        ULONG(STDMETHODCALLTYPE* Release)(CompletedHandler*);
        HRESULT(STDMETHODCALLTYPE* Invoke)(CompletedHandler*, HRESULT, void*);
    };

    const Table* table = &methods;
    int invocations = 0;
    HRESULT result = E_FAIL;
    void* environment = nullptr;

    static HRESULT STDMETHODCALLTYPE queryInterface(CompletedHandler*, const IID&, void** out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE addRef(CompletedHandler*) { return 1; }
    static ULONG STDMETHODCALLTYPE release(CompletedHandler*) { return 1; }
    static HRESULT STDMETHODCALLTYPE invoke(CompletedHandler* self, HRESULT code, void* created)
    {
        ++self->invocations;
        self->result = code;
        self->environment = created;
        return S_OK;
    }
    static constexpr Table methods{queryInterface, addRef, release, invoke};
};

// Calls a CreateCoreWebView2EnvironmentWithOptions found by the loader with `handler`.
template <typename Function>
HRESULT createEnvironment(Function function, const wchar_t* folder, CompletedHandler& handler)
{
    using Raw = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, void*, CompletedHandler*);
    return reinterpret_cast<Raw>(function)(nullptr, folder, nullptr, &handler);
}
} // namespace quillmere::test
