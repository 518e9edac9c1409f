// Runs the real quillmere.exe as a child process for the end-to-end tests: with an exact
// environment, its standard error captured, its windows and message boxes found and driven,
// the stand-in runtime's records and the addresses handed to the default browser collected.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::testing
{
// A Linux path as wine's Windows programs see it (drive Z: is the root).
std::wstring hostPath(const std::string& unixPath);

std::vector<std::string> readLines(const std::wstring& path);

struct MessageBoxSeen
{
    std::wstring caption;
    std::wstring text;
    bool hasOk = false;
    bool hasCancel = false;
    bool hasInformationIcon = false;
};

struct ShellOptions
{
    std::wstring executable;                                 // the quillmere.exe to run
    std::map<std::wstring, std::optional<std::wstring>> env; // nullopt removes the variable
    std::wstring standin;                                    // QUILLMERE_STANDIN additions
    std::wstring workingFolder; // the shell's working folder; empty: a fresh one of the run's own
    std::vector<std::string> pageMessages; // lines of the stand-in's messages file
    // Closes the window once this holds for the stand-in's records (when set); else waits for
    // the process to end by itself, dismissing message boxes.
    std::function<bool(const std::vector<std::string>&)> closeWhen;
    std::size_t expectedOpens = 0; // how many addresses to wait for after the process ended
    bool listModules = false;      // read the process's modules while its first box shows
    DWORD timeoutMs = 20000;
};

struct ShellRun
{
    bool started = false;
    bool timedOut = false;
    DWORD exitCode = 0;
    std::string errors;                // the standard error text
    std::vector<std::string> records;  // the stand-in's call records
    std::vector<std::string> opened;   // addresses handed to the default browser
    std::vector<MessageBoxSeen> boxes; // message boxes shown, in order
    std::vector<std::wstring> modules; // full paths of its modules at the first box (listModules)
};

// Registers the URL recorder as the open command for http and https in this wine prefix.
void registerUrlRecorder(const std::wstring& recorder);

ShellRun runShell(const ShellOptions& options);

// The log lines of a run's standard error text with their date and time removed; each line is
// checked to carry a well-formed "YYYY/MM/DD HH:MM:SS " stamp.
std::vector<std::string> logMessages(const std::string& errors);

// The text of the fallback's message box.
extern const wchar_t fallbackText[];

// Checks that `run` took the fallback: it ended by itself with status 0 after one "Quillmere"
// box with the fallback text, and handed `productOrigin`, and nothing else, to the browser.
void expectFallback(const ShellRun& run, const std::string& productOrigin);

// `path` lower-cased, for comparing Windows paths.
std::wstring lowerPath(std::wstring path);

// The modules whose file name starts with "WebView2Loader", lower-cased (a run's `modules`).
std::vector<std::wstring> loaderModules(const std::vector<std::wstring>& modules);
} // namespace quillmere::testing
