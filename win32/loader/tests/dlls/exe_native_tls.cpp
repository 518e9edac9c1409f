// A native thread-local of the test executable itself, built by clang into the executable's own
// TLS block (index 0 of each thread's TLS vector). A DLL whose TLS was not set up reads and
// writes this block in place of its own.

namespace
{
thread_local int value = 0;
} // namespace

extern "C" int quillmereExeReadThreadLocal() noexcept
{
    return value;
}

extern "C" void quillmereExeWriteThreadLocal(int written) noexcept
{
    value = written;
}
