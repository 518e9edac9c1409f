// Obtains WebView2's environment-creation entry point, from disk first and then from the loader
// built into the executable.
#include "win32/webview2_loader.hpp"

#include "win32/loader/embedded_loader.hpp"
#include "win32/loader/memory_module.hpp"
#include "win32/win32_text.hpp"

#include <memory>
#include <string_view>

namespace quillmere
{
namespace
{
struct LibraryRelease
{
    void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using LibraryOwner = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryRelease>;

// The disk attempt: the system search order and the system's ".dll" suffix. On success the
// library stays loaded for the rest of the process, since its export will be called.
LoaderLookup findOnDisk()
{
    LibraryOwner library(LoadLibraryExW(L"WebView2Loader", nullptr, 0));
    if (!library)
        return {nullptr, systemMessage(GetLastError())};
    FARPROC found = GetProcAddress(library.get(), createEnvironmentExportName);
    if (found == nullptr)
    {
        return {nullptr, std::string("Failed to find ") + createEnvironmentExportName +
                             " procedure in WebView2Loader: " + systemMessage(GetLastError())};
    }
    static_cast<void>(library.release());
    return {reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
                reinterpret_cast<void*>(found)),
            {}};
}

// The fallback: maps the built-in copy from memory. The mapped module is kept for the rest of
// the process because the function found in it may be called at any time.
LoaderLookup findInMemory()
{
    const std::span<const std::uint8_t> image = embeddedLoaderImage();
    if (image.empty())
        return {nullptr, "no WebView2 loader is built into this executable"};
    MemoryModuleLoad load = MemoryModule::load(image);
    if (!load.module)
        return {nullptr, std::move(load.error)};
    ExportLookup found = load.module->findExport(createEnvironmentExportName);
    if (found.address == nullptr)
        return {nullptr, std::move(found.error)};
    static_cast<void>(load.module.release());
    return {reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(found.address), {}};
}
} // namespace

LoaderLookup findCreateEnvironment([[maybe_unused]] std::string_view folder) noexcept
{
    try
    {
        LoaderLookup disk = findOnDisk();
        if (disk.function != nullptr)
            return disk;
        // Initialised once, thread-safely: the fallback is tried at most once per process.
        static const LoaderLookup memory = findInMemory();
        if (memory.function != nullptr)
            return memory;
        return {nullptr, "Unable to load WebView2Loader.dll from disk: " + disk.error +
                             " -- or from memory: " + memory.error};
    }
    catch (...)
    {
        return {nullptr, "Unable to load WebView2Loader.dll: out of memory"};
    }
}
} // namespace quillmere
