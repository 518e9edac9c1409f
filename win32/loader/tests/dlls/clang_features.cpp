// Test DLLs built by clang for the mingw target with native thread-locals (-fno-emulated-tls), as
// MSVC builds them: each FEATURE value makes one image that exercises one thing a compiler-built
// DLL needs from whatever loads it. Every image also has a function-local static with dynamic
// initialisation (guarded by the C++ runtime) and a TLS callback of its own.
#include <windows.h>

#include <atomic>
#include <stdexcept>

#define FEATURE_THREAD_LOCALS 1
#define FEATURE_TLS_CALLBACKS 2
#define FEATURE_DELAY_LOAD 3
#define FEATURE_EXCEPTIONS 4
#define FEATURE_API_SET 5
#define FEATURE_LOAD_CONFIG 6
#define FEATURE_MODULE_IDENTITY 7

#define EXPORT extern "C" __declspec(dllexport)

namespace
{
int dynamicAnswer()
{
    // Not a constant the compiler could fold: the static below is initialised at its first call.
    return GetCurrentProcessId() != 0 ? 42 : 0;
}

// What the TLS callback has seen, per thread: bit 1 attach, bit 2 detach.
constexpr int maxThreads = 64;
struct ThreadSeen
{
    std::atomic<DWORD> id{0};
    std::atomic<int> reasons{0};
};
ThreadSeen threadsSeen[maxThreads];
std::atomic<int> processAttaches{0};
std::atomic<int*> detachFlag{nullptr};

void noteThread(DWORD reason)
{
    const DWORD id = GetCurrentThreadId();
    const int bit = reason == DLL_THREAD_ATTACH ? 1 : 2;
    for (ThreadSeen& seen : threadsSeen)
    {
        DWORD expected = 0;
        if (seen.id.load() == id || seen.id.compare_exchange_strong(expected, id) || expected == id)
        {
            seen.reasons.fetch_or(bit);
            return;
        }
    }
}

void NTAPI tlsCallback(void*, DWORD reason, void*)
{
    switch (reason)
    {
    case DLL_PROCESS_ATTACH:
        processAttaches.fetch_add(1);
        break;
    case DLL_PROCESS_DETACH:
        if (int* flag = detachFlag.load())
            *flag = 1;
        break;
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH:
        noteThread(reason);
        break;
    default:
        break;
    }
}
} // namespace

// The loader finds TLS callbacks through the image's TLS directory; .CRT$XLB sorts between the
// C runtime's list start and end markers.
extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK quillmereFeatureTlsCallback = tlsCallback;

EXPORT int quillmereStaticAnswer()
{
    static const int answer = dynamicAnswer();
    return answer;
}

#if FEATURE == FEATURE_THREAD_LOCALS
namespace
{
thread_local int threadValue = 42;
} // namespace

EXPORT int quillmereReadThreadLocal()
{
    return threadValue;
}

EXPORT void quillmereWriteThreadLocal(int value)
{
    threadValue = value;
}
#endif

#if FEATURE == FEATURE_TLS_CALLBACKS
EXPORT int quillmereProcessAttaches()
{
    return processAttaches.load();
}

// Bit 1: the callback saw DLL_THREAD_ATTACH on thread `id`; bit 2: DLL_THREAD_DETACH.
EXPORT int quillmereThreadReasons(DWORD id)
{
    for (const ThreadSeen& seen : threadsSeen)
        if (seen.id.load() == id)
            return seen.reasons.load();
    return 0;
}

// `flag` is set to 1 by the callback's DLL_PROCESS_DETACH, which the caller observes after
// FreeLibrary.
EXPORT void quillmereSetDetachFlag(int* flag)
{
    detachFlag.store(flag);
}
#endif

#if FEATURE == FEATURE_DELAY_LOAD
// version.dll is named with --delayload: it is loaded at this function's first call.
EXPORT DWORD quillmereDelayLoaded()
{
    DWORD handle = 0;
    return GetFileVersionInfoSizeW(L"kernel32.dll", &handle);
}
#endif

#if FEATURE == FEATURE_EXCEPTIONS
// Unwinding through this image works only when its exception table is known to the system.
EXPORT int quillmereThrowAndCatch(int value)
{
    try
    {
        if (value >= 0)
            throw std::runtime_error("inside the image");
        return value;
    }
    catch (const std::runtime_error&)
    {
        return value + 1;
    }
}
#endif

#if FEATURE == FEATURE_API_SET
// Imported from api-ms-win-core-processthreads-l1-1-0.dll (see api_set.def), not kernel32.
EXPORT DWORD quillmereApiSetThreadId()
{
    return GetCurrentThreadId();
}
#endif

#if FEATURE == FEATURE_LOAD_CONFIG
// The load-config directory as MSVC's C runtime provides it; lld points the image's directory at
// the symbol _load_config_used. The mingw headers' struct ends before the control-flow guard
// fields, so the layout is spelled out (Windows 8.1's, 148 bytes).
struct LoadConfig
{
    DWORD size;
    DWORD timeDateStamp;
    WORD majorVersion;
    WORD minorVersion;
    DWORD globalFlagsClear;
    DWORD globalFlagsSet;
    DWORD criticalSectionDefaultTimeout;
    ULONGLONG deCommitFreeBlockThreshold;
    ULONGLONG deCommitTotalFreeThreshold;
    ULONGLONG lockPrefixTable;
    ULONGLONG maximumAllocationSize;
    ULONGLONG virtualMemoryThreshold;
    ULONGLONG processAffinityMask;
    DWORD processHeapFlags;
    WORD csdVersion;
    WORD dependentLoadFlags;
    ULONGLONG editList;
    ULONGLONG securityCookie;
    ULONGLONG seHandlerTable;
    ULONGLONG seHandlerCount;
    ULONGLONG guardCFCheckFunctionPointer;
    ULONGLONG guardCFDispatchFunctionPointer;
    ULONGLONG guardCFFunctionTable;
    ULONGLONG guardCFFunctionCount;
    DWORD guardFlags;
};
static_assert(sizeof(LoadConfig) == 152); // 148 plus the struct's tail padding

// The value that tells the system loader to put a random cookie in its place.
constexpr ULONGLONG defaultCookie = 0x2B992DDFA232;
extern "C" ULONGLONG quillmereSecurityCookie = defaultCookie;

extern "C" void quillmereGuardCheckNoOp(void*) {}
extern "C" void (*quillmereGuardCheck)(void*) = quillmereGuardCheckNoOp;

extern "C" const LoadConfig _load_config_used = {
    .size = 148,
    .securityCookie = reinterpret_cast<ULONGLONG>(&quillmereSecurityCookie),
    .guardCFCheckFunctionPointer = reinterpret_cast<ULONGLONG>(&quillmereGuardCheck),
};

EXPORT ULONGLONG quillmereCookie()
{
    return quillmereSecurityCookie;
}

// True while the guard check pointer still names this image's own no-op: no guard flags are set,
// so no loader may replace it.
EXPORT bool quillmereGuardCheckIsOwn()
{
    return quillmereGuardCheck == quillmereGuardCheckNoOp;
}
#endif

#if FEATURE == FEATURE_MODULE_IDENTITY
// The module the system says this code belongs to, asked from inside the image.
EXPORT HMODULE quillmereOwnModule()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const wchar_t*>(&quillmereOwnModule), &module))
        return nullptr;
    return module;
}

EXPORT DWORD quillmereOwnPath(wchar_t* path, DWORD size)
{
    return GetModuleFileNameW(quillmereOwnModule(), path, size);
}
#endif
