// Microsoft's WebView2Loader.dll as users meet it: quillmere.exe as the release builds it, with
// the SDK's x64 loader built in, run under wine, where no WebView2 runtime exists. Microsoft's
// loader must be the module that runs (the per-user copy of the built-in bytes, or the DLL beside
// the program), its CreateCoreWebView2EnvironmentWithOptions must report the missing runtime, and
// the shell must take its fallback.
#include "desktop/tests/shell_process.hpp"

#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillmere::testing
{
namespace
{
// What Microsoft's loader returns when it finds no runtime: HRESULT_FROM_WIN32(
// ERROR_FILE_NOT_FOUND), as its documentation for CreateCoreWebView2EnvironmentWithOptions says.
const char noRuntimeLine[] = "Result: 80070002";

std::vector<std::uint8_t> readBytes(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The WebView2Loader-*.dll files in a folder.
std::vector<std::wstring> loaderFiles(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::wstring name = lowerPath(entry.path().filename().wstring());
        if (name.rfind(L"webview2loader-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

std::wstring testFolder(const wchar_t* name)
{
    wchar_t exe[MAX_PATH];
    const std::wstring self(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    return self.substr(0, self.rfind(L'\\') + 1) + name;
}

class MicrosoftLoaderTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { registerUrlRecorder(hostPath(QUILLMERE_URL_RECORDER)); }
};

TEST_F(MicrosoftLoaderTest, FindsNoRuntimeAndTheShellFallsBack)
{
    const std::vector<std::uint8_t> microsoftDll =
        readBytes(hostPath(QUILLMERE_MICROSOFT_LOADER_DLL));
    ASSERT_FALSE(microsoftDll.empty());
    const std::string digest = hexDigest(sha256(microsoftDll));

    struct Case
    {
        const char* what;
        std::wstring executable;
        const wchar_t* localAppData;
        bool builtInUsed; // else the DLL beside the program
    };
    const Case cases[] = {
        {"built in, no WebView2Loader.dll on disk", hostPath(QUILLMERE_SHELL_MICROSOFT_LOADER),
         L"microsoft-loader-appdata", true},
        {"Microsoft's DLL beside the program", hostPath(QUILLMERE_SHELL_BESIDE_MICROSOFT_LOADER),
         L"microsoft-loader-beside-appdata", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A profile that has never run the program.
        const std::wstring localAppData = testFolder(c.localAppData);
        std::filesystem::remove_all(std::filesystem::path(localAppData));
        const std::wstring perUserFile = localAppData + L"\\Quillmere\\WebView2Loader-" +
                                         std::wstring(digest.begin(), digest.end()) + L".dll";
        const std::wstring beside =
            c.executable.substr(0, c.executable.rfind(L'\\') + 1) + L"WebView2Loader.dll";
        ASSERT_EQ(GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES, !c.builtInUsed);

        ShellOptions options;
        options.executable = c.executable;
        options.env[L"LOCALAPPDATA"] = localAppData;
        options.env[L"QUILLMERE_URL"] = std::nullopt;
        options.expectedOpens = 1;
        options.listModules = true;
        const ShellRun run = runShell(options);
        ASSERT_TRUE(run.started);
        expectFallback(run, QUILLMERE_PRODUCT_ORIGIN);
        EXPECT_EQ(logMessages(run.errors), std::vector<std::string>{noRuntimeLine}) << run.errors;

        // The one loader in the process is Microsoft's, from where it was meant to come.
        EXPECT_EQ(loaderModules(run.modules),
                  std::vector<std::wstring>{lowerPath(c.builtInUsed ? perUserFile : beside)});
        if (c.builtInUsed)
            EXPECT_TRUE(readBytes(perUserFile) == microsoftDll)
                << "the per-user file is not byte for byte Microsoft's DLL";
        else
            EXPECT_TRUE(loaderFiles(localAppData + L"\\Quillmere").empty())
                << "the built-in copy was written although the disk had the loader";
        std::filesystem::remove_all(std::filesystem::path(localAppData));
    }
}
} // namespace
} // namespace quillmere::testing
