// Obtains WebView2's environment-creation entry point, from disk first and then from the loader
// built into the executable.
//
// The built-in copy is handed to the system loader through a per-user file (verified_file.hpp)
// rather than mapped by a loader of our own: Microsoft's WebView2Loader.dll is built with MSVC
// and uses native thread-locals (every thread-safe function-local static does), which need the
// image's TLS block set up in every thread's TLS vector, now and for threads to come. Doing that
// by hand means patching a structure the system loader owns and reallocates, differently on each
// Windows version; the system loader also brings TLS callbacks, delay-loaded imports, the
// security cookie, control-flow guard, exception tables, API-set imports and a module that
// GetModuleHandleExW and GetModuleFileNameW know. The file's content is compared with the built-in
// bytes before every load, through a handle that keeps it from changing until it is mapped.
#include "win32/webview2_loader.hpp"

#include "core/log.hpp"
#include "core/path.hpp"
#include "win32/loader/embedded_loader.hpp"
#include "win32/loader/verified_file.hpp"
#include "win32/win32_text.hpp"

#include <shlobj.h>

#include <string_view>

namespace quillmere
{
namespace
{
LoaderLookup entryPointIn(LibraryOwner library, const std::string& name)
{
    FARPROC found = GetProcAddress(library.get(), createEnvironmentExportName);
    if (found == nullptr)
    {
        // Read first: building the text allocates, and that may set the last error.
        const DWORD error = GetLastError();
        return {nullptr, std::string("Failed to find ") + createEnvironmentExportName +
                             " procedure in " + name + ": " + systemMessage(error)};
    }
    // The library stays loaded for the rest of the process, since its export will be called.
    static_cast<void>(library.release());
    return {reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
                reinterpret_cast<void*>(found)),
            {}};
}

// The disk attempt: the system search order and the system's ".dll" suffix.
LoaderLookup findOnDisk()
{
    LibraryOwner library(LoadLibraryExW(L"WebView2Loader", nullptr, 0));
    if (!library)
        return {nullptr, systemMessage(GetLastError())};
    return entryPointIn(std::move(library), "WebView2Loader");
}

// The user's local application-data folder as the system knows it, whatever the environment
// says; empty when the system cannot tell.
std::wstring knownLocalAppData()
{
    // FOLDERID_LocalAppData, spelled out: mingw's libuuid defines every GUID it knows in one
    // object, and naming one from it adds about 40 KiB of GUIDs to the executable.
    static constexpr KNOWNFOLDERID localAppData = {
        0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
    wchar_t* path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(localAppData, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

// Where the built-in copy goes: `folder` when it is absolute and on a local volume. A relative
// one (the profile's parent when LOCALAPPDATA is empty or relative) would let the working folder
// decide where a DLL is written and loaded from; on a share the system would read the DLL again
// through the server, which our handle does not bind, so the bytes mapped need not be the bytes
// checked; a device path is no folder of the user's. For those its last element is taken inside
// the known folder instead.
std::wstring builtInFolder(std::string_view folder)
{
    const std::wstring given = widen(folder);
    if (isAbsolutePath(folder) && isOnLocalVolume(given))
        return given;
    const std::wstring known = knownLocalAppData();
    if (known.empty())
        return given; // refused by the verified file, which says why
    return widen(joinPath({narrow(known.c_str()), baseName(cleanPath(folder))}));
}

// The fallback: the built-in copy, loaded by the system from its verified file.
LoaderLookup findBuiltIn(std::string_view folder)
{
    const std::span<const std::uint8_t> image = embeddedLoaderImage();
    if (image.empty())
        return {nullptr, "no WebView2 loader is built into this executable"};
    FileLoad load = loadThroughVerifiedFile(image, builtInFolder(folder), L"WebView2Loader");
    for (const std::string& repair : load.repairs)
        logLine(repair);
    if (!load.library)
    {
        std::string reason = std::move(load.error.text);
        if (load.error.systemCode != 0)
            reason += ": " + systemMessage(load.error.systemCode);
        return {nullptr, std::move(reason)};
    }
    return entryPointIn(std::move(load.library), narrow(load.path.c_str()));
}
} // namespace

LoaderLookup findCreateEnvironment(std::string_view folder) noexcept
{
    try
    {
        LoaderLookup disk = findOnDisk();
        if (disk.function != nullptr)
            return disk;
        // Initialised once, thread-safely: the fallback is tried at most once per process.
        static const LoaderLookup builtIn = findBuiltIn(folder);
        if (builtIn.function != nullptr)
            return builtIn;
        return {nullptr, "Unable to load WebView2Loader.dll from disk: " + disk.error +
                             " -- or from memory: " + builtIn.error};
    }
    catch (...)
    {
        return {nullptr, "Unable to load WebView2Loader.dll: out of memory"};
    }
}
} // namespace quillmere
