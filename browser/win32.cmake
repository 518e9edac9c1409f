# The Win32 browser host: window, control and our WebView2 declarations.
