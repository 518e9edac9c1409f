// The user's desktop settings in the real engine: the shell's words in the locale's language
// (this program runs with LANG=de_DE.UTF-8 and the build's catalogues), the languages pages are
// told, and the dark style that a settings portal of the test's own, on a private session bus,
// prefers and changes.
#include "gtk/browser_window.hpp"
#include "gtk/tests/page_server.hpp"
#include "gtk/tests/session_bus.hpp"
#include "gtk/tests/test_window.hpp"
#include "gtk/tests/view_driver.hpp"
#include "gtk/user_languages.hpp"
#include "gtk/view_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef QUILLMERE_TEST_LOCALE_FOLDER
#error "QUILLMERE_TEST_LOCALE_FOLDER names the build's catalogues"
#endif

namespace quillmere
{
namespace
{
// The desktop's settings portal as xdg-desktop-portal serves it (Read, ReadAll and the
// SettingChanged signal), holding only the appearance's colour scheme. It answers on a thread of
// its own, since the shell's first read waits for the answer on the main thread.
class SettingsPortal
{
  public:
    static constexpr const char* interfaceXml =
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='ReadAll'><arg type='as' direction='in'/>"
        "<arg type='a{sa{sv}}' direction='out'/></method>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "<property name='version' type='u' access='read'/>"
        "</interface></node>";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    ~SettingsPortal()
    {
        if (loop_)
            g_main_loop_quit(loop_);
        if (thread_.joinable())
            thread_.join();
    }

    // Serves on `address` with `scheme` until the program ends; false when it could not.
    bool start(const std::string& address, std::uint32_t scheme)
    {
        scheme_ = scheme;
        std::promise<bool> ready;
        std::future<bool> started = ready.get_future();
        thread_ = std::thread([this, address, &ready] { serve(address, ready); });
        return started.get();
    }

    // Changes the scheme and says so, as the portal does when the user switches the style.
    void change(std::uint32_t scheme)
    {
        scheme_ = scheme;
        g_dbus_connection_emit_signal(bus_, nullptr, path, interface, "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                    "color-scheme", g_variant_new_uint32(scheme)),
                                      nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

  private:
    void serve(const std::string& address, std::promise<bool>& ready)
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interfaceXml, nullptr);
        static const GDBusInterfaceVTable vtable = {called, property, nullptr, {}};
        bus_ = connectAs(address, "org.freedesktop.portal.Desktop");
        const bool registered =
            bus_ && g_dbus_connection_register_object(bus_, path, node->interfaces[0], &vtable,
                                                      this, nullptr, nullptr) != 0;
        g_dbus_node_info_unref(node);
        loop_ = g_main_loop_new(context, FALSE);
        ready.set_value(registered);
        if (registered)
            g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GError**, gpointer)
    {
        return g_variant_new_uint32(2);
    }

    static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self)
    {
        const std::uint32_t scheme = static_cast<SettingsPortal*>(self)->scheme_;
        if (g_strcmp0(method, "ReadAll") == 0)
        {
            GVariantBuilder keys;
            g_variant_builder_init(&keys, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&keys, "{sv}", "color-scheme", g_variant_new_uint32(scheme));
            GVariantBuilder spaces;
            g_variant_builder_init(&spaces, G_VARIANT_TYPE("a{sa{sv}}"));
            g_variant_builder_add(&spaces, "{sa{sv}}", "org.freedesktop.appearance", &keys);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(a{sa{sv}})", &spaces));
            return;
        }
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &space, &key);
        if (g_strcmp0(space, "org.freedesktop.appearance") != 0 ||
            g_strcmp0(key, "color-scheme") != 0)
        {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return;
        }
        // Read wraps the value in a variant once more, as the portal does.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
    }

    std::atomic<std::uint32_t> scheme_{0};
    GDBusConnection* bus_ = nullptr; // the portal's, for the program's life
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

SettingsPortal portal;

// A session bus of the test's own with the portal on it, preferring dark, and the build's
// catalogues for the shell's words; both before GTK starts.
class DesktopSettings : public testing::Environment
{
  public:
    void SetUp() override
    {
        const std::string address = startPrivateSessionBus(&daemon_);
        ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
        ASSERT_TRUE(portal.start(address, 1));
        useShellTranslations(QUILLMERE_TEST_LOCALE_FOLDER);
    }

    void TearDown() override
    {
        if (daemon_ > 0)
            kill(daemon_, SIGTERM);
    }

  private:
    GPid daemon_ = 0;
};
testing::Environment* const settings = testing::AddGlobalTestEnvironment(new DesktopSettings);

// Sets an environment variable for the life of this object, then puts back what was there.
class Variable
{
  public:
    Variable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    ~Variable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every widget inside `widget`, its own internal ones too.
void everyChild(GtkWidget* widget, std::vector<GtkWidget*>& found)
{
    found.push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list)
            { everyChild(child, *static_cast<std::vector<GtkWidget*>*>(list)); },
            &found);
}

// A window with a page loaded from `address`.
std::unique_ptr<BrowserWindow> windowAt(const std::string& address)
{
    auto window = BrowserWindow::create(testWindowOptions());
    if (!window)
        return window;
    LoadCounter loads(window->control().webView());
    window->navigate(address);
    EXPECT_EQ(loads.next(), address);
    return window;
}

bool gtkPrefersDark()
{
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

constexpr const char* darkQuery = "matchMedia('(prefers-color-scheme: dark)').matches";

TEST(DesktopSettings, ThePortalsDarkStyleReachesThePageAndItsChangesFollowWithoutARestart)
{
    const PageServer pages(PageServer::Pages{{"/", "<!doctype html><p>style</p>"}});
    auto window = windowAt(pages.first("/"));
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    EXPECT_EQ(evaluate(view, darkQuery), "true");
    EXPECT_TRUE(gtkPrefersDark()) << "the shell's own bars stay light";

    // 0 says nothing, and GTK's own setting under Xvfb is light; then dark and light again.
    for (const std::uint32_t scheme : {0u, 1u, 2u})
    {
        portal.change(scheme);
        const std::string expected = scheme == 1 ? "true" : "false";
        EXPECT_TRUE(pumpUntil([&] { return evaluate(view, darkQuery) == expected; }))
            << "scheme " << scheme;
        EXPECT_EQ(gtkPrefersDark(), scheme == 1) << "scheme " << scheme;
    }
    portal.change(1); // as the other tests found it
    ASSERT_TRUE(pumpUntil([] { return gtkPrefersDark(); }));
}

TEST(DesktopSettings, AGermanLocaleGivesAGermanPermissionBar)
{
    const PageServer pages(PageServer::Pages{{"/", "<!doctype html><p>ask</p>"}});
    auto window = windowAt(pages.first("/"));
    ASSERT_TRUE(window);
    WebKitWebView* view = window->control().webView();
    evaluate(view, "navigator.geolocation.getCurrentPosition(function() {}, function() {}), 0");
    GtkBox* questions = framedQuestions(GTK_WIDGET(view));
    ASSERT_TRUE(questions);
    std::vector<GtkWidget*> all;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            all.clear();
            everyChild(GTK_WIDGET(questions), all);
            return all.size() > 1 && gtk_widget_get_visible(GTK_WIDGET(questions));
        }));
    std::string question;
    std::vector<std::string> buttons;
    for (GtkWidget* widget : all)
        if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
            buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(widget)));
        else if (GTK_IS_LABEL(widget) && question.empty() &&
                 !GTK_IS_BUTTON(gtk_widget_get_parent(widget)))
            question = gtk_label_get_label(GTK_LABEL(widget));
    EXPECT_EQ(question, pages.firstOrigin() + " möchte Ihren Standort erfahren");
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"_Blockieren", "_Zulassen"}));
}

TEST(DesktopSettings, TheUsersLanguagesReachThePageInOrder)
{
    const PageServer pages(PageServer::Pages{{"/", "<!doctype html><p>languages</p>"}});
    // The engine tells scripts the first language only, and the server the whole list.
    const struct
    {
        const char* language;
        const char* lang;
        const char* first;
        const char* header;
    } cases[] = {
        {"fr:de:en", "fr_FR.UTF-8", R"("fr-FR")", "fr-FR,fr;q=0.90,de;q=0.80,en;q=0.70"},
        {nullptr, "de_DE.UTF-8", R"("de-DE")", "de-DE,de;q=0.90"},
        {nullptr, "C.UTF-8", R"("en-US")", "en-US"},
    };
    for (const auto& c : cases)
    {
        const Variable language("LANGUAGE", c.language);
        const Variable lang("LANG", c.lang);
        auto window = windowAt(pages.first("/"));
        ASSERT_TRUE(window);
        EXPECT_EQ(evaluate(window->control().webView(), "navigator.language"), c.first) << c.lang;
        EXPECT_EQ(evaluate(window->control().webView(), "navigator.languages"),
                  std::string("[") + c.first + "]")
            << c.lang;
        EXPECT_EQ(pages.lastHeader("/", "Accept-Language"), c.header) << c.lang;
    }
}
} // namespace
} // namespace quillmere
