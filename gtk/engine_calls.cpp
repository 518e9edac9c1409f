// Small pieces of WebKitGTK plumbing that several of the shell's features share.
#include "gtk/engine_calls.hpp"

namespace quillmere
{
void addWorldScript(WebKitUserContentManager* content, const char* source, const char* world,
                    WebKitUserContentInjectedFrames frames)
{
    // Injection at document start runs the script before the page's own; the two null lists leave
    // addresses unrestricted.
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The manager keeps its own reference, so ours is dropped here.
    webkit_user_script_unref(script);
}

NavigationRequest navigationRequestOf(WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type) noexcept
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return {};
    NavigationRequest found;
    found.action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // These pointers are borrowed from the decision and must not outlive it.
    found.request = found.action ? webkit_navigation_action_get_request(found.action) : nullptr;
    found.address = found.request ? webkit_uri_request_get_uri(found.request) : nullptr;
    return found;
}

OwnedText textOf(JSCValue* value) noexcept
{
    // Numbers, objects and undefined are not converted, so null means no string, distinct from an
    // empty one.
    if (!value || !jsc_value_is_string(value))
        return nullptr;
    return OwnedText(jsc_value_to_string(value));
}

ScriptAnswer finishScript(GObject* view, GAsyncResult* result) noexcept
{
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    ScriptAnswer answer;
    // Read before the error is cleared; a null error simply gives false. Downloads::originFound
    // relies on this flag to leave its owner alone once the destructor has cancelled the question.
    answer.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    answer.text = textOf(value);
    if (value)
        g_object_unref(value);
    return answer;
}

OwnedText scriptMessageText(WebKitJavascriptResult* result) noexcept
{
    // The value is borrowed from the result, so unlike in finishScript it is not unreferenced.
    return textOf(result ? webkit_javascript_result_get_js_value(result) : nullptr);
}
} // namespace quillmere
