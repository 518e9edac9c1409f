// Small pieces of WebKitGTK plumbing that several of the shell's features share: a script run in
// a script world of the shell's own, and the request behind a navigation decision.
#pragma once

#include <webkit2/webkit2.h>

namespace quillmere
{
// Adds `source` to the views that share `content`, at document start, in `world`: page scripts
// run in another world and can neither see nor call into it. `frames` says whether it runs in
// every frame or only in the top document.
void addWorldScript(WebKitUserContentManager* content, const char* source, const char* world,
                    WebKitUserContentInjectedFrames frames);

// A navigation action and the address it asks for.
struct NavigationRequest
{
    WebKitNavigationAction* action = nullptr;
    WebKitURIRequest* request = nullptr;
    const char* address = nullptr; // null when the engine gives none
};

// The action behind `decision` when it decides a navigation in the view (`type` is
// WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION); all null for any other decision. The pointers
// belong to the decision.
NavigationRequest navigationRequestOf(WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type) noexcept;
} // namespace quillmere
