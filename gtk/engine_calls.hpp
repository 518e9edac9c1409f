// Small pieces of WebKitGTK plumbing that several of the shell's features share: a script run in
// a script world of the shell's own, the request behind a navigation decision, and the text of a
// script's answer.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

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

struct GFreeDeleter
{
    void operator()(gchar* text) const noexcept { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, GFreeDeleter>;

struct VariantUnref
{
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
// A GVariant the holder has a (sunk) reference on.
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The text of `value` (a script's answer), as UTF-8 up to its first NUL; null when it is not a
// string.
OwnedText textOf(JSCValue* value) noexcept;

// What a script evaluated with webkit_web_view_evaluate_javascript answered: its text as
// `textOf` gives it (null when the answer is no string, or the script could not run), and
// whether the call was cancelled rather than answered.
struct ScriptAnswer
{
    OwnedText text;
    bool cancelled = false;
};

// The answer of the evaluation that `result` (the call's GAsyncResult, for `view`) finishes.
ScriptAnswer finishScript(GObject* view, GAsyncResult* result) noexcept;

// The text a page's script sent with a message to one of the shell's handlers; null when it sent
// anything but a string.
OwnedText scriptMessageText(WebKitJavascriptResult* result) noexcept;
} // namespace quillmere
