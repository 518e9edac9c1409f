// Finding and reading the test DLLs that the build puts next to the test executables.
#include "win32/loader/tests/test_files.hpp"

#include "win32/win32_text.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>

namespace quillmere::test
{
std::wstring testFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::vector<std::uint8_t> readFile(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    // A file that did not open yields no characters, so a missing file and an empty one both come
    // back as an empty vector.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::wstring> filesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that does not exist ends here and counts as having no files.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
    {
        // Also leaves out the "." and ".." entries, which are directories.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Deletes files only: subfolders stay, and the folder itself is not created.
std::wstring freshFolder(const std::wstring& name)
{
    const std::wstring folder = testFolder() + L"copies\\" + name;
    for (const std::wstring& file : filesIn(folder))
    {
        const std::wstring path = folder + L"\\" + file;
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
    return folder;
}

std::string reasonOf(const FileLoadError& error)
{
    // Code 0 means the failure did not come from a system call, so there is no message to add.
    if (error.systemCode == 0)
        return error.text;
    return error.text + ": " + systemMessage(error.systemCode);
}

std::string utf8(const std::wstring& text)
{
    return narrow(text.c_str());
}

int attachCount()
{
    wchar_t text[32] = L"";
    // An unset variable counts as no attaches.
    if (GetEnvironmentVariableW(L"QUILLMERE_TEST_ATTACHES", text, 32) == 0)
        return 0;
    return static_cast<int>(std::wcstol(text, nullptr, 10));
}

std::string openForDeleteOutcome()
{
    wchar_t text[64] = L"";
    if (GetEnvironmentVariableW(L"QUILLMERE_TEST_OPEN_FOR_DELETE", text, 64) == 0)
        return {};
    return narrow(text);
}

void* systemModuleOf(const void* address)
{
    HMODULE module = nullptr;
    // The first flag makes the second argument an address inside the module instead of a name; the
    // other leaves the reference count alone, so the caller has nothing to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(address), &module))
        return nullptr;
    return module;
}

std::wstring moduleFile(void* module)
{
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(module), path, MAX_PATH * 2);
    return std::wstring(path, length);
}

bool isModuleNotFoundText(const std::string& text)
{
    // Compares the whole text, so a longer reason that merely contains one of these does not
    // match.
    return text == "Module not found." || text == "The specified module could not be found.";
}
} // namespace quillmere::test
