// The shell's log lines: one event per line on the standard error stream, prefixed with the
// local date and time ("2026/12/16 15:33:41 message").
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace quillmere
{
// Formats one log line (line feed included) for the given local time.
std::string formatLogLine(const std::tm& localTime, std::string_view message);

// Writes `message` as one log line stamped with the current local time.
void logLine(std::string_view message) noexcept;

// Writes `message` as one log line and ends the process with exit status 1.
[[noreturn]] void fatal(std::string_view message) noexcept;

// A result code as lower-case hexadecimal, zero-padded to at least eight digits.
std::string formatCode(std::uint32_t code);
} // namespace quillmere
