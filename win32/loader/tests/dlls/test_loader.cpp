// Stand-in WebView2 loaders for the loader tests, one variant per LOADER_VARIANT value. Every
// variant counts its process attaches in the environment variable QUILLMERE_TEST_ATTACHES, so
// a test can see whether and how often a copy was brought up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#define LOADER_GOOD 1
#define LOADER_NO_EXPORT 2
#define LOADER_ATTACH_FAILS 3
#define LOADER_BAD_IMPORT 4

namespace
{
void countAttach()
{
    wchar_t text[32] = L"0";
    GetEnvironmentVariableW(L"QUILLMERE_TEST_ATTACHES", text, 32);
    wchar_t next[32];
    std::swprintf(next, 32, L"%d", std::wcstol(text, nullptr, 10) + 1);
    SetEnvironmentVariableW(L"QUILLMERE_TEST_ATTACHES", next);
}
} // namespace

#if LOADER_VARIANT == LOADER_GOOD || LOADER_VARIANT == LOADER_BAD_IMPORT
struct CompletedHandler;
struct CompletedHandlerTable
{
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(CompletedHandler*, const IID&, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(CompletedHandler*);
    ULONG(STDMETHODCALLTYPE* Release)(CompletedHandler*);
    HRESULT(STDMETHODCALLTYPE* Invoke)(CompletedHandler*, HRESULT, void*);
};
struct CompletedHandler
{
    const CompletedHandlerTable* table;
};

#if LOADER_VARIANT == LOADER_BAD_IMPORT
extern "C" __declspec(dllimport) int quillmereNowhere(int);
#endif

// Reports success to the handler at once, with the folder text standing in for an environment.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR userDataFolder, void*,
                                             CompletedHandler* handler)
{
#if LOADER_VARIANT == LOADER_BAD_IMPORT
    if (userDataFolder == nullptr)
        return quillmereNowhere(0);
#endif
    if (handler == nullptr)
        return E_POINTER;
    return handler->table->Invoke(handler, S_OK, const_cast<wchar_t*>(userDataFolder));
}
#endif

#if LOADER_VARIANT == LOADER_GOOD
// Throws and catches inside this DLL; unwinding works only if its exception table is known.
extern "C" __declspec(dllexport) int quillmereThrowAndCatch(int value)
{
    try
    {
        throw std::runtime_error("inside the loader");
    }
    catch (const std::runtime_error&)
    {
        return value + 1;
    }
}

// A TLS callback, run on process attach before the entry point.
void NTAPI tlsCallback(void*, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        SetEnvironmentVariableW(L"QUILLMERE_TEST_TLS", L"attached");
}
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK quillmereTestTlsCallback = tlsCallback;

static int constructed = 0;
__attribute__((constructor)) static void construct()
{
    constructed = 42;
}
// Shows that the C runtime's start-up (relocations, constructors) ran inside the DLL.
extern "C" __declspec(dllexport) int quillmereConstructed()
{
    return constructed;
}
#endif

#if LOADER_VARIANT == LOADER_NO_EXPORT
extern "C" __declspec(dllexport) int quillmereSomethingElse()
{
    return 1;
}
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        countAttach();
#if LOADER_VARIANT == LOADER_ATTACH_FAILS
        return FALSE;
#endif
    }
    if (reason == DLL_PROCESS_DETACH)
        SetEnvironmentVariableW(L"QUILLMERE_TEST_DETACHED", L"yes");
    return TRUE;
}
