// The page bridge's registry and message handling (see page_bridge.hpp).
#include "bridge/page_bridge.hpp"

#include "core/log.hpp"

namespace quillmere
{
// Keeps a lock-guarded table of functions and turns each posted message into a call and a queued
// reply. The function is looked up and run at once, on the thread that handles the message; only
// its outcome waits for the task. The task captures the shared callbacks instead of the bridge, so
// it never reaches back into it.
PageBridge::PageBridge(std::mutex& windowLock, Host host)
    : lock_(windowLock), host_(std::move(host)),
      settling_(std::make_shared<const Settling>(Settling{host_.evaluate, host_.settle}))
{
}

void PageBridge::install(std::string name, std::shared_ptr<const BoundFunction> bound)
{
    // Built first, because the name is moved into the registry below.
    std::string script = glueScript(name);
    {
        std::lock_guard guard(lock_);
        registry_.insert_or_assign(std::move(name), std::move(bound));
    }
    // Outside the lock: adding a script is a call into the control.
    if (host_.addInitScript)
        host_.addInitScript(std::move(script));
}

CallOutcome PageBridge::callBound(const BridgeMessage& message)
{
    // The shared copy keeps the function alive after the lock is released, even if a new binding
    // replaces it mid-call. Calling outside the lock also lets the function bind others without
    // deadlocking.
    std::shared_ptr<const BoundFunction> bound;
    {
        std::lock_guard guard(lock_);
        const auto found = registry_.find(std::string_view(message.method));
        if (found != registry_.end())
            bound = found->second;
    }
    if (!bound)
        return CallOutcome{true, "null"};
    return bound->call(message.params);
}

void PageBridge::handleMessage(std::string_view text) noexcept
{
    // The function is noexcept, so an exception that got past these handlers would end the
    // process.
    try
    {
        BridgeMessage message;
        if (auto error = decodeBridgeMessage(text, message))
        {
            logLine("invalid RPC message: " + *error);
            return;
        }
        CallOutcome outcome = callBound(message);
        // Settled from a task, never from inside the control's message event.
        host_.dispatch(
            [settling = settling_, id = message.id, outcome = std::move(outcome)]() mutable
            {
                if (settling->settle)
                    settling->settle(id, outcome.ok, std::move(outcome.text));
                else if (settling->evaluate)
                    settling->evaluate(outcome.ok ? resolveScript(id, outcome.text)
                                                  : rejectScript(id, outcome.text));
            });
    }
    catch (const std::exception& error)
    {
        logLine(std::string("page bridge: message dropped: ") + error.what());
    }
    catch (...)
    {
        logLine("page bridge: message dropped");
    }
}
} // namespace quillmere
