// Finding and reading the test DLLs that the build puts next to the test executables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::test
{
// The folder of the running test executable, with a trailing backslash.
std::wstring testFolder();

// The whole content of a file, or nothing when it cannot be read.
std::vector<std::uint8_t> readFile(const std::wstring& path);

// QUILLMERE_TEST_ATTACHES as a number: how many process attaches the test DLLs have counted.
int attachCount();

// The module (loaded by the system) that contains `address`, or null for none.
void* systemModuleOf(const void* address);

// The system's wording for "module not found" (wine's or Windows').
bool isModuleNotFoundText(const std::string& text);
} // namespace quillmere::test
