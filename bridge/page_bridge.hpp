// The page bridge: host functions bound by name that page scripts call through promises. It
// needs of the window only "add a start-up script", "evaluate a script" and "dispatch a task".
#pragma once

#include "bridge/bridge_binding.hpp"
#include "bridge/bridge_message.hpp"
#include "core/dispatch_queue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmere
{
// Binds host functions and answers the messages pages post for them. Used on the UI thread.
//
// A bound function may be any callable with one signature: a function pointer, a lambda or a
// std::function. Its parameters are converted from the call's JSON arguments (a text parameter
// takes a string or null; null leaves any parameter at its empty value); a last parameter of
// type Rest<T> takes all remaining arguments. Its results, read from its return type:
//   void                      none
//   T                         one value
//   Error                     one error; empty means success
//   std::pair<T, Error>       a value and an error (std::tuple<T, Error> too)
//   std::pair<T, U>           two results whose second is no error: rejected after the call
//   std::tuple of three+      does not compile
// A function that throws rejects the call with a text naming what it threw.
class PageBridge
{
  public:
    // What the bridge uses of the window and its control.
    struct Host
    {
        std::function<void(std::string)> addInitScript;
        std::function<void(std::string)> evaluate;
        std::function<void(Task)> dispatch;
        // Optional: settles call `id` itself (resolved with the JSON `text` when `ok`, else
        // rejected with the error `text`) with the same effect on the page as the result
        // script would have. Without it the result script goes to `evaluate`.
        std::function<void(std::int64_t id, bool ok, std::string text)> settle = nullptr;
    };

    // The lock is the window's, shared with its dispatch queue; it guards the registry and is
    // held for one insertion or lookup only.
    PageBridge(std::mutex& windowLock, Host host);

    // Binds `function` under `name` (replacing an earlier binding) and adds the glue script
    // that gives later documents the page function. Returns nullopt on success, else the error
    // text "only functions can be bound" for an empty function. A value with no one signature,
    // or with three or more results, does not compile.
    template <class F> std::optional<std::string> bind(std::string name, F&& function)
    {
        std::shared_ptr<const BoundFunction> bound = makeBoundFunction(std::forward<F>(function));
        if (!bound)
            return std::string("only functions can be bound");
        install(std::move(name), std::move(bound));
        return std::nullopt;
    }

    // Decodes one posted message, calls the bound function and queues exactly one task that
    // evaluates the result script; an undecodable message is logged and answered with nothing.
    void handleMessage(std::string_view text) noexcept;

    // Carries out one decoded call: a name with no binding succeeds with no result.
    CallOutcome callBound(const BridgeMessage& message);

  private:
    void install(std::string name, std::shared_ptr<const BoundFunction> bound);

    struct NameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept
        {
            return std::hash<std::string_view>{}(name);
        }
    };

    std::mutex& lock_;
    Host host_;
    struct Settling
    {
        std::function<void(std::string)> evaluate;
        std::function<void(std::int64_t, bool, std::string)> settle;
    };
    // Shared so that queued tasks keep it alive whatever happens to the bridge.
    std::shared_ptr<const Settling> settling_;
    std::unordered_map<std::string, std::shared_ptr<const BoundFunction>, NameHash, std::equal_to<>>
        registry_;
};
} // namespace quillmere
