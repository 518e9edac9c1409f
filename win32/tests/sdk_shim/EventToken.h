// Microsoft's WebView2.h includes "EventToken.h"; mingw-w64 ships the same Windows SDK header in
// lower case, and file names are case-sensitive here.
#pragma once
#include <eventtoken.h>
