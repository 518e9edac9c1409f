// Loads a 64-bit DLL from a buffer into this process without writing it to disk, as the system
// loader would load it from a file, and owns it until released.
#pragma once

#include "win32/loader/pe_image.hpp"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
class MemoryModule;

struct MemoryModuleLoad
{
    std::unique_ptr<MemoryModule> module; // null on failure
    std::string error;                    // empty on success
};

struct ExportLookup
{
    void* address = nullptr; // null on failure
    std::string error;       // empty on success
};

class MemoryModule
{
  public:
    // Validates and maps `file`, binds its imports through the system loader, protects its
    // sections, registers its function table, and runs its TLS callbacks and entry point for
    // process attach. On any failure the partly loaded image is released and a reason returned.
    static MemoryModuleLoad load(std::span<const std::uint8_t> file) noexcept;

    // The exported function `name`, following a forwarder into a system-loaded DLL.
    ExportLookup findExport(std::string_view name) noexcept;

    // Where the image lies in memory.
    const void* base() const { return image_; }
    std::size_t size() const { return imageSize_; }

    // Runs the process-detach notifications (if attach succeeded), then unregisters and frees
    // everything that loading acquired.
    ~MemoryModule();

    MemoryModule(const MemoryModule&) = delete;
    MemoryModule& operator=(const MemoryModule&) = delete;

  private:
    MemoryModule() = default;
    std::string map(std::span<const std::uint8_t> file);
    // Runs the TLS callbacks, then the entry point; false when the entry point reports failure.
    bool notify(DWORD reason);

    std::uint8_t* image_ = nullptr;
    std::size_t imageSize_ = 0;
    std::vector<HMODULE> libraries_; // imports and forwarder targets, each loaded once by us
    bool functionTableAdded_ = false;
    bool attached_ = false;
    pe::Headers headers_;
    std::vector<std::uint32_t> tlsCallbacks_;
};
} // namespace quillmere
