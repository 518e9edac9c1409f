// Times quillmere.exe against the minimal window program, alternating the two in one run: from
// just before CreateProcessW to the moment each records (the stand-in runtime's first Navigate,
// the minimal program's UpdateWindow), with each process's peak memory at that moment. Prints
// the medians as `key=value` lines for scripts/benchmark.sh.
//   startup_benchmark.exe <runs> <quillmere.exe beside the stand-in> <minimal_window.exe> <folder>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace
{
struct Sample
{
    double milliseconds = 0;
    unsigned long long peakWorkingSet = 0;
    unsigned long long peakCommit = 0;
};

// The parent's environment plus one variable, as a block for CreateProcessW.
std::wstring environmentWith(const std::wstring& name, const std::wstring& value)
{
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
    {
        if (_wcsnicmp(entry, (name + L"=").c_str(), name.size() + 1) == 0)
            continue;
        block += entry;
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
    block += name + L"=" + value;
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::string readFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    char buffer[512] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

// Starts one program, waits for it to end and reads the stamp it left in `stampPath`.
std::optional<Sample> measure(const std::wstring& executable, std::wstring commandLine,
                              std::wstring* environment, const std::wstring& stampPath)
{
    DeleteFileW(stampPath.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER start{};
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, environment ? environment->data() : nullptr,
                        nullptr, &startup, &process))
    {
        std::fprintf(stderr, "cannot start %ls: error %lu\n", executable.c_str(), GetLastError());
        return std::nullopt;
    }
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 99);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const std::string text = readFile(stampPath);
    char kind[16] = {};
    long long counter = 0;
    long long frequency = 0;
    Sample sample;
    if (!ended || exitCode != 0 ||
        std::sscanf(text.c_str(), "%15s %lld %lld %llu %llu", kind, &counter, &frequency,
                    &sample.peakWorkingSet, &sample.peakCommit) != 5 ||
        frequency <= 0)
    {
        std::fprintf(stderr, "%ls: %s, exit code %lu, stamp \"%s\"\n", executable.c_str(),
                     ended ? "ended" : "timed out", exitCode, text.c_str());
        return std::nullopt;
    }
    sample.milliseconds =
        static_cast<double>(counter - start.QuadPart) * 1000.0 / static_cast<double>(frequency);
    return sample;
}

template <typename Value> Value median(std::vector<Value> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return static_cast<Value>((values[middle - 1] + values[middle]) / 2);
}

struct Series
{
    std::vector<double> milliseconds;
    std::vector<unsigned long long> peakWorkingSet;
    std::vector<unsigned long long> peakCommit;

    void add(const Sample& sample)
    {
        milliseconds.push_back(sample.milliseconds);
        peakWorkingSet.push_back(sample.peakWorkingSet);
        peakCommit.push_back(sample.peakCommit);
    }
};
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5 || std::wcstol(argv[1], nullptr, 10) < 1)
    {
        std::fprintf(stderr, "usage: startup_benchmark <runs> <quillmere.exe> "
                             "<minimal_window.exe> <folder>\n");
        return 2;
    }
    const int runs = static_cast<int>(std::wcstol(argv[1], nullptr, 10));
    const std::wstring shell = argv[2];
    const std::wstring minimal = argv[3];
    const std::wstring folder = argv[4];
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring shellStamp = folder + L"\\shell-stamp.txt";
    const std::wstring minimalStamp = folder + L"\\minimal-stamp.txt";
    // The stand-in answers at once and ends the shell when the navigation reaches it.
    std::wstring shellEnvironment =
        environmentWith(L"QUILLMERE_STANDIN", L"stamp=" + shellStamp + L";navigate-exit=0");

    Series shellSeries;
    Series minimalSeries;
    auto runShell = [&]
    { return measure(shell, L"\"" + shell + L"\"", &shellEnvironment, shellStamp); };
    auto runMinimal = [&]
    { return measure(minimal, L"\"" + minimal + L"\" " + minimalStamp, nullptr, minimalStamp); };

    // Unmeasured runs first, so that both programs start from a warm file cache; a fresh wine
    // prefix can fail a program's very first start.
    auto warm = [](auto& run)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (run())
                return true;
        return false;
    };
    if (!warm(runShell) || !warm(runMinimal))
        return 1;
    int failures = 0;
    for (int round = 0; round < runs; ++round)
    {
        // Alternate which goes first, so that neither always follows the other.
        const bool shellFirst = round % 2 == 0;
        const auto first = shellFirst ? runShell() : runMinimal();
        const auto second = shellFirst ? runMinimal() : runShell();
        if (!first || !second)
        {
            // A round with a failed start is run again, a few times at most.
            if (++failures > runs / 10 + 1)
                return 1;
            --round;
            continue;
        }
        shellSeries.add(shellFirst ? *first : *second);
        minimalSeries.add(shellFirst ? *second : *first);
    }

    const double shellMs = median(shellSeries.milliseconds);
    const double minimalMs = median(minimalSeries.milliseconds);
    std::printf("runs=%d\n", runs);
    std::printf("failed_rounds=%d\n", failures);
    std::printf("startup_shell_ms=%.1f\n", shellMs);
    std::printf("startup_minimal_ms=%.1f\n", minimalMs);
    std::printf("startup_ratio=%.3f\n", shellMs / minimalMs);
    std::printf("startup_shell_min_ms=%.1f\n", *std::min_element(shellSeries.milliseconds.begin(),
                                                                 shellSeries.milliseconds.end()));
    std::printf(
        "startup_minimal_min_ms=%.1f\n",
        *std::min_element(minimalSeries.milliseconds.begin(), minimalSeries.milliseconds.end()));
    std::printf("peak_working_set_shell=%llu\n", median(shellSeries.peakWorkingSet));
    std::printf("peak_working_set_minimal=%llu\n", median(minimalSeries.peakWorkingSet));
    std::printf("peak_commit_shell=%llu\n", median(shellSeries.peakCommit));
    std::printf("peak_commit_minimal=%llu\n", median(minimalSeries.peakCommit));
    return 0;
}
