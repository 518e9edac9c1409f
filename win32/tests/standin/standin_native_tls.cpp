// A thread-local in the image's own TLS block, for the stand-in's native-TLS build. Compiled by
// clang with -fno-emulated-tls (mingw-gcc would emulate it through TlsAlloc): each access goes
// through the image's _tls_index, as in an MSVC-built WebView2Loader.dll, so it reads the right
// block only when whatever loaded the image set up its TLS.

// External and accessed as volatile, so that the compiler cannot fold the checks below into a
// constant: they must read the block.
extern "C" thread_local int quillmereStandinThreadLocal = 42;

extern "C" bool quillmereStandinNativeTls() noexcept
{
    volatile int& value = quillmereStandinThreadLocal;
    if (value != 42)
        return false;
    value = 43;
    const bool kept = value == 43;
    value = 42;
    return kept;
}
