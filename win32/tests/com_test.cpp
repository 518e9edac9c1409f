// The COM handler objects the control registers with the runtime: their references and Invoke.
#include "win32/com.hpp"
#include "win32/webview2.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace quillmere
{
namespace
{
using Handler = ICoreWebView2ExecuteScriptCompletedHandler;

TEST(ComHandler, TheLastReferenceFreesTheHandlerAndWhatItHolds)
{
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    Microsoft::WRL::ComPtr<Handler> handler =
        makeHandler<Handler>([held](HRESULT, LPCWSTR) { return *held == 7 ? S_OK : E_FAIL; });
    held.reset();
    EXPECT_EQ(handler->Invoke(S_OK, L"null"), S_OK);

    // The runtime keeps the handler by asking for its interface, and lets go when it is done.
    Handler* runtimeCopy = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_PPV_ARGS(&runtimeCopy)), S_OK);
    handler.Reset();
    EXPECT_FALSE(watch.expired()) << "freed while the runtime still held it";
    EXPECT_EQ(runtimeCopy->Release(), 0u);
    EXPECT_TRUE(watch.expired()) << "the handler outlived its last reference";
}

TEST(ComHandler, NothingThrownReachesTheRuntime)
{
    Microsoft::WRL::ComPtr<Handler> handler = makeHandler<Handler>(
        [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("page script failed"); });
    EXPECT_EQ(handler->Invoke(S_OK, L"null"), E_UNEXPECTED);
}
} // namespace
} // namespace quillmere
