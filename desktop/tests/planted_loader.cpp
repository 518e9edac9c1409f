// A WebView2Loader.dll that someone planted: loading it ends the process at once with
// plantedExitCode, before anything of the program's could check it, so a test sees from the exit
// status alone whether a process ever attached it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        TerminateProcess(GetCurrentProcess(), QUILLMERE_PLANTED_EXIT_CODE);
    return TRUE;
}
