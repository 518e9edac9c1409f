// Finding and reading the test DLLs that the build puts next to the test executables, and the
// folders that the tests load built-in copies from.
#pragma once

#include "win32/loader/verified_file.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::test
{
// The folder of the running test executable, with a trailing backslash.
std::wstring testFolder();

// The whole content of a file, or nothing when it cannot be read.
std::vector<std::uint8_t> readFile(const std::wstring& path);

// `testFolder()` + "copies\<name>", emptied of files (it need not exist); no trailing backslash.
std::wstring freshFolder(const std::wstring& name);

// The names of the files in `folder`.
std::vector<std::wstring> filesIn(const std::wstring& folder);

// A failure as the lookup words it: the text, then ": " and the system's message if any.
std::string reasonOf(const FileLoadError& error);

// The UTF-8 form of a path, as reasons name it.
std::string utf8(const std::wstring& text);

// QUILLMERE_TEST_ATTACHES as a number: how many process attaches the test DLLs have counted.
int attachCount();

// QUILLMERE_TEST_OPEN_FOR_DELETE: what the good test DLL met when it last tried, while being
// attached, to open its own file for deleting ("allowed", "refused <error code>"; empty: never).
std::string openForDeleteOutcome();

// The module (loaded by the system) that contains `address`, or null for none.
void* systemModuleOf(const void* address);

// The file a loaded module was loaded from.
std::wstring moduleFile(void* module);

// The system's wording for "module not found" (wine's or Windows').
bool isModuleNotFoundText(const std::string& text);
} // namespace quillmere::test
