// The stand-in WebView2 runtime built into the executable and absent from disk: the lookup
// finds its entry point in the copy loaded from its file, and that entry point creates an
// environment.
#include "win32/webview2_loader.hpp"
#include "win32/loader/embedded_loader.hpp"
#include "win32/loader/tests/test_files.hpp"
#include "win32/tests/standin/standin_client.hpp"

#include <gtest/gtest.h>

namespace quillmere
{
namespace
{
TEST(LoaderStandin, BuiltInCopyCreatesAnEnvironment)
{
    ASSERT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
    const std::wstring folder = test::freshFolder(L"standin");
    const LoaderLookup lookup = findCreateEnvironment(test::utf8(folder));
    ASSERT_NE(lookup.function, nullptr) << lookup.error;
    // The entry point lives in the system's module for the built-in copy's file.
    EXPECT_EQ(
        test::moduleFile(test::systemModuleOf(reinterpret_cast<const void*>(lookup.function))),
        folder + L"\\" + verifiedFileName(embeddedLoaderImage(), L"WebView2Loader"));

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    HRESULT completion = E_FAIL;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment;
    standin::EnvironmentHandler handler(
        [&](HRESULT code, ICoreWebView2Environment* created)
        {
            completion = code;
            environment = created;
            return S_OK;
        });
    ASSERT_EQ(lookup.function(nullptr, L"profile", nullptr, &handler), S_OK);
    for (int i = 0; i < 100 && handler.calls == 0; ++i)
    {
        standin::pumpPending();
        Sleep(10);
    }
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(completion, S_OK);
    EXPECT_NE(environment, nullptr);
    environment.Reset();
    CoUninitialize();
}
} // namespace
} // namespace quillmere
