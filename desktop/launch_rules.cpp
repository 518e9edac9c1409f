// The launch sequence's decisions as pure functions.
#include "desktop/launch_rules.hpp"

#include "core/path.hpp"
#include "core/text.hpp"

namespace quillmere
{
namespace
{
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}
} // namespace

std::string appAddress(std::string_view productOrigin, std::string_view variant)
{
    std::string address(productOrigin);
    address.append("/app?source=");
    address.append(variant);
    return address;
}

std::string markerScript(std::string_view variant)
{
    std::string script = "window.quillmereApp = '";
    script.append(variant);
    script.append("';");
    return script;
}

std::string chooseAddress(std::string_view overrideValue, std::string_view app)
{
    return std::string(overrideValue.empty() ? app : overrideValue);
}

std::string profileFolder(std::string_view localAppData)
{
    return joinPath({localAppData, "Quillmere", "WebView"});
}

bool isWebAddress(std::string_view address)
{
    // A NUL would cut the address short at the Windows call and open something else than the page
    // asked for, so such an address opens nothing.
    if (address.find('\0') != std::string_view::npos)
        return false;
    return startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://");
}

std::string fallbackMessage()
{
    std::string text = "This computer needs the free Microsoft Edge WebView2 Runtime to run the "
                       "Quillmere app.\n\nQuillmere will open in your web browser instead. You can "
                       "install WebView2 from ";
    text.append(runtimeVendorDomain);
    text.append(" and then open the app again.");
    return text;
}
} // namespace quillmere
