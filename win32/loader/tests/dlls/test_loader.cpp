// Stand-in WebView2 loaders for the loader tests, one variant per LOADER_VARIANT value. Every
// variant counts its process attaches in the environment variable QUILLMERE_TEST_ATTACHES, so
// a test can see whether and how often a copy was brought up; the good one also records whether
// its own file could be opened for deleting while it attached.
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

// Records in QUILLMERE_TEST_OPEN_FOR_DELETE whether this DLL's own file could be opened for
// deleting while the DLL is being attached ("allowed", or "refused <error code>"): a loader that
// keeps the file it checked from changing until the load has returned must refuse it.
void recordOpenForDelete(HINSTANCE self)
{
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH * 2);
    wchar_t outcome[64] = L"no file name";
    if (length != 0 && length < MAX_PATH * 2)
    {
        HANDLE file =
            CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            std::swprintf(outcome, 64, L"refused %lu", GetLastError());
        }
        else
        {
            CloseHandle(file);
            std::swprintf(outcome, 64, L"allowed");
        }
    }
    SetEnvironmentVariableW(L"QUILLMERE_TEST_OPEN_FOR_DELETE", outcome);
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

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        countAttach();
#if LOADER_VARIANT == LOADER_GOOD
        recordOpenForDelete(self);
#else
        static_cast<void>(self);
#endif
#if LOADER_VARIANT == LOADER_ATTACH_FAILS
        return FALSE;
#endif
    }
    if (reason == DLL_PROCESS_DETACH)
        SetEnvironmentVariableW(L"QUILLMERE_TEST_DETACHED", L"yes");
    return TRUE;
}
