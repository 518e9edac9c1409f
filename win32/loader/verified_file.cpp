// Loads a DLL held in memory through the system loader by way of a verified file.
//
// Why a file: a compiler-built DLL needs more from its loader than sections, relocations and
// imports. Its native thread-locals need the image's TLS block in every thread's TLS vector (for
// threads that exist and threads to come, in a vector the system loader reallocates as it likes),
// and it may use TLS callbacks, delay-loaded imports, a security cookie, control-flow guard, its
// exception tables, API-set imports, and GetModuleHandleExW or GetModuleFileNameW answering for
// it. Only the system loader does all of that, on every Windows version, and it loads only files.
//
// Why this is safe: the file is named after the bytes' SHA-256, so two builds never share one,
// and it is loaded only after its content has been compared with the bytes through a handle that
// shares reading only. While that handle is open nobody can write, replace or delete the file, and
// it stays open until LoadLibraryExW has returned, so the file that was checked is the file that
// is mapped. After that the system's own image section keeps it from being written. The content
// is compared byte for byte; the digest only names the file. It is our own SHA-256 (core/) rather
// than BCrypt's, so that the executable imports no further DLL at start-up for a path it rarely
// takes, and hashes the same way on every Windows version and under wine.
#include "win32/loader/verified_file.hpp"

#include "core/sha256.hpp"
#include "core/text.hpp"
#include "win32/loader/pe_image.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

namespace quillmere
{
namespace
{
struct HandleClose
{
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

HandleOwner owned(HANDLE handle)
{
    return HandleOwner(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::string utf8(std::wstring_view text)
{
    return utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Two instances may write and replace the file at the same moment; each attempt ends with the
// file re-opened and checked, and a few are enough for the other instance to finish its rename.
constexpr int attempts = 5;
constexpr DWORD retryPause = 20; // milliseconds

std::wstring fullPath(std::wstring_view folder, DWORD& error)
{
    const std::wstring given(folder.empty() ? std::wstring_view(L".") : folder);
    std::wstring full(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length =
            GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
        {
            error = GetLastError();
            return {};
        }
        if (length < full.size())
        {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

// Creates `folder` and every missing folder above it. Failures on the way up are expected (a
// drive or share root, an existing folder); only the last one tells.
DWORD createFolders(const std::wstring& folder)
{
    for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos;
         at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return GetLastError();
}

enum class Found
{
    same,      // the file holds exactly the image; `handle` keeps it so
    different, // the file exists with other content (or size)
    missing,
    busy, // someone else has it open in a way that excludes us: try again shortly
    failed,
};

struct Opened
{
    Found found = Found::failed;
    HandleOwner handle;
    DWORD error = 0;
};

// Opens the file for reading, denying writers and deleters, and compares its content with
// `image` byte for byte through that handle.
Opened openAndCompare(const std::wstring& path, std::span<const std::uint8_t> image)
{
    HandleOwner file = owned(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
    {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return {Found::missing, nullptr, error};
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
            return {Found::busy, nullptr, error};
        return {Found::failed, nullptr, error};
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return {Found::failed, nullptr, GetLastError()};
    if (static_cast<std::uint64_t>(size.QuadPart) != image.size())
        return {Found::different, nullptr, 0};
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t compared = 0;
    while (compared < image.size())
    {
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size(), image.size() - compared));
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), want, &got, nullptr))
            return {Found::failed, nullptr, GetLastError()};
        if (got == 0) // shorter than it said: it changed under us, which the share mode forbids
            return {Found::different, nullptr, 0};
        if (!std::equal(buffer.begin(), buffer.begin() + got, image.begin() + compared))
            return {Found::different, nullptr, 0};
        compared += got;
    }
    return {Found::same, std::move(file), 0};
}

// A name no other writer uses: this process's id and a number it has not used before.
std::wstring temporaryName(const std::wstring& path)
{
    static std::atomic<unsigned> counter{0};
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1)) + L".tmp";
}

struct Written
{
    FileLoadError error; // empty text on success
    bool renameFailed = false;
};

// Writes `image` to a new temporary file beside `path`, flushes it and renames it over `path`.
// The temporary file is gone afterwards, whatever happened.
Written writeInPlace(const std::wstring& path, std::span<const std::uint8_t> image)
{
    std::wstring temporary;
    HandleOwner file;
    for (int tries = 0; !file && tries < 100; ++tries)
    {
        temporary = temporaryName(path);
        file = owned(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!file)
        return {{"cannot write " + utf8(path), GetLastError()}};

    std::size_t written = 0;
    DWORD error = 0;
    while (written < image.size() && error == 0)
    {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(image.size() - written, 1u << 20));
        DWORD done = 0;
        if (!WriteFile(file.get(), image.data() + written, chunk, &done, nullptr) || done == 0)
            error = GetLastError();
        written += done;
    }
    if (error == 0 && !FlushFileBuffers(file.get()))
        error = GetLastError();
    file.reset();
    if (error != 0)
    {
        DeleteFileW(temporary.c_str());
        return {{"cannot write " + utf8(path), error}};
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
        return {{"cannot replace " + utf8(path), error}, true};
    }
    return {};
}

FileLoad load(std::span<const std::uint8_t> image, std::wstring_view folder, std::wstring_view stem)
{
    FileLoad result;
    // Refuse before writing: the system would refuse these too, but only after they were on disk.
    const pe::Parsed<pe::Headers> headers = pe::readHeaders(image);
    if (!headers.error.empty())
    {
        result.error = {headers.error, 0};
        return result;
    }

    DWORD error = 0;
    const std::wstring full = fullPath(folder, error);
    if (full.empty())
    {
        result.error = {"cannot find the full path of " + utf8(folder), error};
        return result;
    }
    if (const DWORD created = createFolders(full); created != 0)
    {
        result.error = {"cannot create the folder " + utf8(full), created};
        return result;
    }
    result.path = full;
    if (result.path.back() != L'\\')
        result.path += L'\\';
    result.path += verifiedFileName(image, stem);

    FileLoadError last;
    bool pause = false;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (pause)
            Sleep(retryPause);
        pause = false;
        Opened opened = openAndCompare(result.path, image);
        if (opened.found == Found::same)
        {
            // The handle stays open across the load: the file cannot change until it is mapped.
            result.library.reset(
                LoadLibraryExW(result.path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
            if (!result.library)
                result.error = {"cannot load " + utf8(result.path), GetLastError()};
            return result;
        }
        if (opened.found == Found::failed)
        {
            result.error = {"cannot read " + utf8(result.path), opened.error};
            return result;
        }
        if (opened.found == Found::busy)
        {
            last = {"cannot open " + utf8(result.path), opened.error};
            pause = true;
            continue;
        }
        Written written = writeInPlace(result.path, image);
        if (written.error.text.empty())
            continue; // the next attempt checks what is now in place
        last = std::move(written.error);
        // A failed rename may mean that another instance holds the file it has just put in
        // place: the next attempt checks that file. Other failures will not go away by waiting.
        if (!written.renameFailed)
            break;
        pause = true;
    }
    if (last.text.empty())
        last = {"cannot keep " + utf8(result.path) + " in place: its content keeps changing", 0};
    result.error = std::move(last);
    return result;
}
} // namespace

std::wstring verifiedFileName(std::span<const std::uint8_t> image, std::wstring_view stem)
{
    const std::string digest = hexDigest(sha256(image));
    return std::wstring(stem) + L"-" + std::wstring(digest.begin(), digest.end()) + L".dll";
}

FileLoad loadThroughVerifiedFile(std::span<const std::uint8_t> image, std::wstring_view folder,
                                 std::wstring_view stem) noexcept
{
    try
    {
        return load(image, folder, stem);
    }
    catch (...)
    {
        FileLoad failed;
        failed.error = {"cannot load the image: out of memory", 0};
        return failed;
    }
}
} // namespace quillmere
