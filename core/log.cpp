// The shell's log lines: formatting with the local date and time, and writing them to stderr.
#include "core/log.hpp"

#include <cstdio>
#include <cstdlib>

namespace quillmere
{
std::string formatLogLine(const std::tm& t, std::string_view message)
{
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string line(stamp);
    line.append(message);
    line.push_back('\n');
    return line;
}

void logLine(std::string_view message) noexcept
{
    try
    {
        std::time_t now = std::time(nullptr);
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        const std::string line = formatLogLine(local, message);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    catch (...)
    {
        // Out of memory while logging: nothing sensible is left to report it to.
    }
}

void fatal(std::string_view message) noexcept
{
    logLine(message);
    std::_Exit(1);
}

std::string formatCode(std::uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(code));
    return text;
}
} // namespace quillmere
