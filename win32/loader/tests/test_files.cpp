// Finding and reading the test DLLs that the build puts next to the test executables.
#include "win32/loader/tests/test_files.hpp"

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
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int attachCount()
{
    wchar_t text[32] = L"";
    if (GetEnvironmentVariableW(L"QUILLMERE_TEST_ATTACHES", text, 32) == 0)
        return 0;
    return static_cast<int>(std::wcstol(text, nullptr, 10));
}

void* systemModuleOf(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(address), &module))
        return nullptr;
    return module;
}

bool isModuleNotFoundText(const std::string& text)
{
    return text == "Module not found." || text == "The specified module could not be found.";
}
} // namespace quillmere::test
