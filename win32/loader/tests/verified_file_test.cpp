// The built-in path (bytes written to a verified file, loaded by the system) over clang-built
// images with native thread-locals, each feature shown side by side with the system loading the
// same DLL from where the build put it; then the images and folders it must refuse, and two
// loads racing for one file.
#include "win32/loader/verified_file.hpp"
#include "win32/loader/tests/test_files.hpp"
#include "win32/win32_text.hpp"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

// The test executable's own native thread-local (dlls/exe_native_tls.cpp, built by clang).
extern "C" int quillmereExeReadThreadLocal() noexcept;
extern "C" void quillmereExeWriteThreadLocal(int written) noexcept;

namespace quillmere
{
namespace
{
enum class Way
{
    system,  // LoadLibraryW of the DLL where the build put it
    builtIn, // its bytes through loadThroughVerifiedFile
};

const char* nameOf(Way way)
{
    return way == Way::system ? "system" : "built-in";
}

struct Loaded
{
    LibraryOwner library;
    std::wstring path;
};

std::wstring clangDll(const std::string& feature)
{
    return test::testFolder() + L"clang\\" + widen(feature) + L".dll";
}

template <typename Function> Function* exported(HMODULE module, const char* name)
{
    FARPROC found = GetProcAddress(module, name);
    EXPECT_NE(found, nullptr) << name;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
}

// Loads the image of `feature`, and checks what every image has: a function-local static with
// dynamic initialisation, whose guard lives in the C++ runtime built into the image.
Loaded load(Way way, const std::string& feature)
{
    const std::wstring dll = clangDll(feature);
    Loaded loaded;
    if (way == Way::system)
    {
        loaded = {LibraryOwner(LoadLibraryW(dll.c_str())), dll};
    }
    else
    {
        const std::vector<std::uint8_t> bytes = test::readFile(dll);
        EXPECT_FALSE(bytes.empty()) << "test DLL missing";
        FileLoad file =
            loadThroughVerifiedFile(bytes, test::freshFolder(widen(feature)), L"Feature");
        EXPECT_EQ(test::reasonOf(file.error), "");
        loaded = {std::move(file.library), std::move(file.path)};
    }
    if (!loaded.library)
        return loaded;
    EXPECT_EQ(exported<int()>(loaded.library.get(), "quillmereStaticAnswer")(), 42);
    return loaded;
}

// A directory of the image as the system mapped it.
IMAGE_DATA_DIRECTORY directoryOf(HMODULE module, int index)
{
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[index];
}

bool importsFrom(HMODULE module, const char* dll)
{
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const IMAGE_DATA_DIRECTORY imports = directoryOf(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry)
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) == 0)
            return true;
    return false;
}

// Runs `body` on a new thread and waits for it; returns that thread's id.
DWORD onNewThread(const std::function<void()>& body)
{
    DWORD id = 0;
    std::thread thread(
        [&]
        {
            id = GetCurrentThreadId();
            body();
        });
    thread.join();
    return id;
}

// A thread that exists before the load and runs `body` once the load has happened.
class EarlierThread
{
  public:
    explicit EarlierThread(std::function<void()> body)
        : thread_(
              [this, body = std::move(body)]
              {
                  id_ = GetCurrentThreadId();
                  started_.set_value();
                  go_.get_future().wait();
                  body();
              })
    {
        started_.get_future().wait();
    }
    // Runs the body and ends the thread.
    DWORD finish()
    {
        go_.set_value();
        thread_.join();
        return id_;
    }

  private:
    std::promise<void> started_;
    std::promise<void> go_;
    DWORD id_ = 0;
    std::thread thread_;
};

struct Feature
{
    const char* name;
    std::function<void(Way)> check; // loads the feature's image itself, in the given way
};

void threadLocals(Way way)
{
    quillmereExeWriteThreadLocal(1234);
    int earlierRead = 0, earlierWritten = 0;
    std::function<int()> read;
    std::function<void(int)> write;
    EarlierThread earlier(
        [&]
        {
            earlierRead = read();
            write(8);
            earlierWritten = read();
        });

    const Loaded loaded = load(way, "thread_locals");
    ASSERT_NE(loaded.library, nullptr);
    read = exported<int()>(loaded.library.get(), "quillmereReadThreadLocal");
    write = exported<void(int)>(loaded.library.get(), "quillmereWriteThreadLocal");

    EXPECT_EQ(read(), 42) << "on the loading thread";
    write(7);
    EXPECT_EQ(read(), 7);
    earlier.finish();
    EXPECT_EQ(earlierRead, 42) << "on a thread that existed before the load";
    EXPECT_EQ(earlierWritten, 8);
    int laterRead = 0;
    onNewThread([&] { laterRead = read(); });
    EXPECT_EQ(laterRead, 42) << "on a thread started after the load";
    EXPECT_EQ(read(), 7) << "the other threads' writes stay theirs";
    EXPECT_EQ(quillmereExeReadThreadLocal(), 1234) << "the executable's own thread-local";
}

void tlsCallbacks(Way way)
{
    EarlierThread earlier([] {});
    Loaded loaded = load(way, "tls_callbacks");
    ASSERT_NE(loaded.library, nullptr);
    const HMODULE module = loaded.library.get();
    EXPECT_EQ(exported<int()>(module, "quillmereProcessAttaches")(), 1);
    const auto reasons = exported<int(DWORD)>(module, "quillmereThreadReasons");
    const DWORD later = onNewThread([] {});
    EXPECT_EQ(reasons(later), 3) << "a new thread: attach and detach";
    const DWORD earlierId = earlier.finish();
    EXPECT_EQ(reasons(earlierId), 2) << "a thread from before the load: detach only";

    int detached = 0;
    exported<void(int*)>(module, "quillmereSetDetachFlag")(&detached);
    loaded.library.reset();
    EXPECT_EQ(detached, 1) << "process detach on FreeLibrary";
    EXPECT_EQ(GetModuleHandleW(loaded.path.c_str()), nullptr);
}

void delayLoad(Way way)
{
    // The system column runs first in this process: version.dll is not loaded until called.
    const bool first = way == Way::system;
    EXPECT_TRUE(!first || GetModuleHandleW(L"version.dll") == nullptr);
    const Loaded loaded = load(way, "delay_load");
    ASSERT_NE(loaded.library, nullptr);
    EXPECT_NE(directoryOf(loaded.library.get(), IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u);
    EXPECT_TRUE(!first || GetModuleHandleW(L"version.dll") == nullptr);
    EXPECT_GT(exported<DWORD()>(loaded.library.get(), "quillmereDelayLoaded")(), 0u);
    EXPECT_NE(GetModuleHandleW(L"version.dll"), nullptr);
}

void exceptions(Way way)
{
    const Loaded loaded = load(way, "exceptions");
    ASSERT_NE(loaded.library, nullptr);
    const auto throwAndCatch = exported<int(int)>(loaded.library.get(), "quillmereThrowAndCatch");
    EXPECT_EQ(throwAndCatch(6), 7);
    EXPECT_EQ(throwAndCatch(-3), -3);
}

void apiSet(Way way)
{
    const Loaded loaded = load(way, "api_set");
    ASSERT_NE(loaded.library, nullptr);
    EXPECT_TRUE(importsFrom(loaded.library.get(), "api-ms-win-core-processthreads-l1-1-0.dll"));
    EXPECT_EQ(exported<DWORD()>(loaded.library.get(), "quillmereApiSetThreadId")(),
              GetCurrentThreadId());
}

void loadConfig(Way way)
{
    const Loaded loaded = load(way, "load_config");
    ASSERT_NE(loaded.library, nullptr);
    const HMODULE module = loaded.library.get();
    EXPECT_EQ(directoryOf(module, IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG).Size, 148u);
    EXPECT_NE(exported<ULONGLONG()>(module, "quillmereCookie")(), 0x2B992DDFA232u)
        << "the loader replaces the default security cookie";
    EXPECT_TRUE(exported<bool()>(module, "quillmereGuardCheckIsOwn")());
}

void moduleIdentity(Way way)
{
    const Loaded loaded = load(way, "module_identity");
    ASSERT_NE(loaded.library, nullptr);
    const HMODULE module = loaded.library.get();
    EXPECT_EQ(exported<HMODULE()>(module, "quillmereOwnModule")(), module);
    wchar_t path[MAX_PATH * 2] = L"";
    const DWORD length =
        exported<DWORD(wchar_t*, DWORD)>(module, "quillmereOwnPath")(path, MAX_PATH * 2);
    EXPECT_EQ(lstrcmpiW(std::wstring(path, length).c_str(), loaded.path.c_str()), 0)
        << test::utf8(path) << " is not " << test::utf8(loaded.path);
}

TEST(VerifiedFile, CompilerBuiltImagesWorkAsTheSystemLoadsThem)
{
    const Feature features[] = {
        {"thread_local values and writes on each kind of thread", threadLocals},
        {"TLS callbacks for process and thread attach and detach", tlsCallbacks},
        {"delay-loaded imports", delayLoad},
        {"exception tables", exceptions},
        {"an API-set import", apiSet},
        {"the load-config directory", loadConfig},
        {"GetModuleHandleExW and GetModuleFileNameW from inside", moduleIdentity},
    };
    for (const Feature& feature : features)
    {
        for (const Way way : {Way::system, Way::builtIn})
        {
            SCOPED_TRACE(std::string(feature.name) + ", " + nameOf(way));
            feature.check(way);
        }
    }
}

std::vector<std::uint8_t> goodImage()
{
    return test::readFile(clangDll("exceptions"));
}

// `bytes` with a 16-bit header field changed, `offset` bytes past the PE signature.
std::vector<std::uint8_t> withField(std::vector<std::uint8_t> bytes, std::size_t offset,
                                    std::uint16_t value)
{
    std::uint32_t nt = 0;
    std::memcpy(&nt, bytes.data() + 0x3c, sizeof nt);
    std::memcpy(bytes.data() + nt + offset, &value, sizeof value);
    return bytes;
}

std::vector<std::uint8_t> headersOnly(std::vector<std::uint8_t> bytes)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
    bytes.resize(nt->OptionalHeader.SizeOfHeaders);
    return bytes;
}

std::wstring fullPathOf(const std::wstring& path)
{
    wchar_t full[MAX_PATH * 2];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    return std::wstring(full, length);
}

struct HandleClose
{
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

HandleOwner writeFile(const std::wstring& path, std::string_view content, DWORD keepShared)
{
    HandleOwner file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, keepShared, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    return file;
}

// `test::freshFolder(name)`, made if missing.
std::wstring madeFolder(const std::wstring& name)
{
    CreateDirectoryW((test::testFolder() + L"copies").c_str(), nullptr);
    const std::wstring folder = test::freshFolder(name);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

BY_HANDLE_FILE_INFORMATION fileInformation(const std::wstring& path)
{
    BY_HANDLE_FILE_INFORMATION information{};
    HandleOwner file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    GetFileInformationByHandle(file.get(), &information);
    return information;
}

TEST(VerifiedFile, RefusalsNameTheirCause)
{
    const std::vector<std::uint8_t> good = goodImage();
    ASSERT_FALSE(good.empty());
    const std::vector<std::uint8_t> badImport =
        test::readFile(test::testFolder() + L"bad_import\\WebView2Loader.dll");
    // A folder that cannot be made: its parent is a file.
    const std::wstring blocker = madeFolder(L"refused") + L"\\blocker";
    writeFile(blocker, "a file, not a folder", 0);
    const std::wstring underFile = blocker + L"\\sub";

    struct Refusal
    {
        const char* what;
        std::vector<std::uint8_t> image;
        std::wstring folder;
        std::string reason; // exact; "{file}" stands for the copy's full path, "{name}" its name
        bool written;       // whether the copy is on disk afterwards
    };
    const Refusal refusals[] = {
        {"32-bit", withField(good, 4, IMAGE_FILE_MACHINE_I386), test::freshFolder(L"i386"),
         "the image is for machine 0x14c, not x86-64", false},
        {"ARM64", withField(good, 4, 0xaa64), test::freshFolder(L"arm64"),
         "the image is for machine 0xaa64, not x86-64", false},
        {"an executable, not a DLL", withField(good, 22, IMAGE_FILE_EXECUTABLE_IMAGE),
         test::freshFolder(L"exe"), "the image is not a DLL", false},
        {"truncated after its headers", headersOnly(good), test::freshFolder(L"truncated"),
         "the image's section 1 lies outside the file (it is truncated)", false},
        {"garbage", std::vector<std::uint8_t>(4096, 0xcc), test::freshFolder(L"garbage"),
         "the image has no DOS header (it is truncated or not a DLL)", false},
        {"empty",
         {},
         test::freshFolder(L"empty"),
         "the image has no DOS header (it is truncated or not a DLL)",
         false},
        {"an import the system cannot find", badImport, test::freshFolder(L"bad_import"),
         "cannot load {file}: " + systemMessage(ERROR_MOD_NOT_FOUND), true},
        // Under wine, Z: is the host's root and /sys takes no new files, not even from root
        // (which folder permissions do not stop).
        {"an unwritable folder", good, L"Z:\\sys",
         "cannot write Z:\\sys\\{name}: " + systemMessage(ERROR_ACCESS_DENIED), false},
        {"a relative folder", good, L"copies\\relative",
         "the folder \"copies\\relative\" is not an absolute path", false},
        {"a folder relative to the current drive's root", good, L"\\relative",
         "the folder \"\\relative\" is not an absolute path", false},
        {"a folder relative to a drive's current folder", good, L"Z:relative",
         "the folder \"Z:relative\" is not an absolute path", false},
        // The system would read a DLL on a share again through the server, past our handle.
        {"a share", good, L"\\\\server\\share\\Quillmere",
         "the folder \"\\\\server\\share\\Quillmere\" is not on a local drive", false},
        {"a share in long form", good, L"\\\\?\\UNC\\server\\share",
         "the folder \"\\\\?\\UNC\\server\\share\" is not on a local drive", false},
        {"a device path", good, L"\\\\.\\pipe\\Quillmere",
         "the folder \"\\\\.\\pipe\\Quillmere\" is not on a local drive", false},
        // The test prefix maps N: as a network drive (cmake/wine-env.sh).
        {"a drive mapped to a share", good, L"N:\\Refused",
         "the folder \"N:\\Refused\" is not on a local drive", false},
        {"a folder below a file", good, underFile,
         "cannot create the folder " + test::utf8(underFile) + ": " +
             systemMessage(ERROR_PATH_NOT_FOUND),
         false},
    };
    // A build that took a relative folder left its copy there; this one must not put it back.
    for (const wchar_t* relative : {L"copies\\relative", L"\\relative", L"Z:relative"})
        DeleteFileW((std::wstring(relative) + L"\\" + verifiedFileName(good, L"Refused")).c_str());
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.what);
        const FileLoad load = loadThroughVerifiedFile(refusal.image, refusal.folder, L"Refused");
        EXPECT_EQ(load.library, nullptr);
        std::string reason = refusal.reason;
        if (const std::size_t at = reason.find("{file}"); at != std::string::npos)
            reason.replace(at, 6, test::utf8(load.path));
        if (const std::size_t at = reason.find("{name}"); at != std::string::npos)
            reason.replace(at, 6, test::utf8(verifiedFileName(refusal.image, L"Refused")));
        EXPECT_EQ(test::reasonOf(load.error), reason);
        EXPECT_EQ(test::filesIn(refusal.folder).size(), refusal.written ? 1u : 0u);
    }
}

TEST(VerifiedFile, AWrongFileInPlaceIsReplacedAndARightOneKept)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::wstring folder = madeFolder(L"in_place");
    const std::wstring file = fullPathOf(folder) + L"\\" + verifiedFileName(good, L"Copy");
    writeFile(file, "not what the name promises", 0);

    FileLoad first = loadThroughVerifiedFile(good, folder, L"Copy");
    ASSERT_NE(first.library, nullptr) << test::reasonOf(first.error);
    EXPECT_EQ(first.path, file);
    EXPECT_EQ(test::readFile(file), good);
    EXPECT_EQ(test::filesIn(folder).size(), 1u) << "no temporary file is left behind";
    const BY_HANDLE_FILE_INFORMATION written = fileInformation(file);
    first.library.reset();

    FileLoad second = loadThroughVerifiedFile(good, folder, L"Copy");
    ASSERT_NE(second.library, nullptr) << test::reasonOf(second.error);
    const BY_HANDLE_FILE_INFORMATION kept = fileInformation(file);
    EXPECT_EQ(kept.nFileIndexLow, written.nFileIndexLow) << "the right file is not rewritten";
    EXPECT_EQ(kept.nFileIndexHigh, written.nFileIndexHigh);
}

// A drive path in long form is a local folder like its short form.
TEST(VerifiedFile, ALongFormDrivePathIsLocal)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::wstring folder = L"\\\\?\\" + fullPathOf(madeFolder(L"long_form"));
    const FileLoad load = loadThroughVerifiedFile(good, folder, L"Long");
    ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
    EXPECT_EQ(load.path, folder + L"\\" + verifiedFileName(good, L"Long"));
}

TEST(VerifiedFile, AWrongFileThatCannotBeReplacedIsNeverLoaded)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::wstring folder = madeFolder(L"held");
    const std::wstring file = fullPathOf(folder) + L"\\" + verifiedFileName(good, L"Copy");
    writeFile(file, "not what the name promises", 0);
    // Another program reads the wrong file, letting others read it too but not replace it.
    const HandleOwner held(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr));

    const FileLoad load = loadThroughVerifiedFile(good, folder, L"Copy");
    EXPECT_EQ(load.library, nullptr);
    EXPECT_EQ(load.error.text, "cannot replace " + test::utf8(file));
    EXPECT_NE(load.error.systemCode, 0u);
    EXPECT_EQ(test::filesIn(folder), std::vector<std::wstring>{verifiedFileName(good, L"Copy")})
        << "no temporary file is left behind";
}

TEST(VerifiedFile, LoadsRacingForOneFileAllSucceed)
{
    const std::vector<std::uint8_t> good = goodImage();
    for (int round = 0; round < 5; ++round)
    {
        const std::wstring folder = test::freshFolder(L"race");
        constexpr int racers = 4;
        FileLoad loads[racers];
        std::vector<std::thread> threads;
        for (FileLoad& load : loads)
            threads.emplace_back([&] { load = loadThroughVerifiedFile(good, folder, L"Race"); });
        for (std::thread& thread : threads)
            thread.join();
        for (const FileLoad& load : loads)
        {
            EXPECT_EQ(test::reasonOf(load.error), "") << "round " << round;
            EXPECT_EQ(load.library.get(), loads[0].library.get());
        }
        EXPECT_EQ(test::filesIn(folder).size(), 1u);
    }
}

// The SID of this process's user.
std::vector<std::uint8_t> userSid()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    std::vector<std::uint8_t> buffer(256);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer.data(), 256, &size);
    CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

// Whether some entry of the folder's DACL allows anyone but `user` and the system any of `rights`.
bool othersAllowedIn(const std::wstring& folder, const std::vector<std::uint8_t>& user,
                     ACCESS_MASK rights = ~ACCESS_MASK{0})
{
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<std::uint8_t> system(SECURITY_MAX_SID_SIZE);
    DWORD size = SECURITY_MAX_SID_SIZE;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &size);
    bool others = dacl == nullptr; // no DACL at all lets everybody in
    for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index)
    {
        void* ace = nullptr;
        GetAce(dacl, index, &ace);
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (allowed->Mask & rights) != 0 &&
            !EqualSid(sid, const_cast<std::uint8_t*>(user.data())) && !EqualSid(sid, system.data()))
            others = true;
    }
    LocalFree(descriptor);
    return others;
}

// The folder is made private: owned by the user, and a protected DACL with one entry, the user's.
// Wine keeps no security descriptor of its own for files here (it derives one from the Unix mode:
// the owner is always the current user, the system always has an entry, and Everyone has one
// when others may read), so what it can show is that the folder grants nobody else anything,
// where a folder made with the default security does. For the same reason a folder that somebody
// else owns cannot be made under wine: setting another owner succeeds and is not kept.
TEST(VerifiedFile, TheFolderItMakesIsPrivate)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::vector<std::uint8_t> user = userSid();
    const std::wstring parent = madeFolder(L"private");
    const std::wstring folder = fullPathOf(test::freshFolder(L"private\\made"));
    RemoveDirectoryW(folder.c_str());
    ASSERT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);

    const FileLoad load = loadThroughVerifiedFile(good, folder, L"Private");
    ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
    EXPECT_FALSE(othersAllowedIn(folder, user));
    EXPECT_TRUE(othersAllowedIn(fullPathOf(parent), user)) << "a folder made by default";
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                    &owner, nullptr, nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(EqualSid(owner, const_cast<std::uint8_t*>(user.data())));
    LocalFree(descriptor);
}

// A folder that was there before, owned by the user but open to Everyone, is made private as if
// the program had made it. Wine shows what it keeps of a DACL through the Unix mode: Everyone's
// full access (mode 0777) becomes read and execute (0775) through SetSecurityInfo, and the rest
// of the protected DACL (Everyone's entry gone, no entry for the system) shows only on Windows,
// as does the refusal of such a folder when it cannot be changed (another owner, which wine
// cannot keep).
TEST(VerifiedFile, AFolderThatOthersMayChangeIsMadePrivate)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::vector<std::uint8_t> user = userSid();
    const std::wstring folder = fullPathOf(madeFolder(L"open_to_everyone"));
    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(A;OICI;0x1301ff;;;WD)(A;OICI;FA;;;OW)", SDDL_REVISION_1, &open, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    ACL* everyone = nullptr;
    GetSecurityDescriptorDacl(open, &present, &everyone, &defaulted);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, everyone, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(open);
    constexpr ACCESS_MASK write = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                  FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;
    ASSERT_TRUE(othersAllowedIn(folder, user, write)) << "Everyone may change the folder";

    const FileLoad load = loadThroughVerifiedFile(good, folder, L"Opened");
    ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
    EXPECT_FALSE(othersAllowedIn(folder, user, write));
}

// A folder reached through a link: the system is handed the path the verified handle resolved
// to, so no link on the way can be re-pointed between the check and the load. Wine follows a Unix
// symbolic link as if it were the folder itself and resolves it in the handle's final path, which
// is what shows here (the build makes linked -> linked_target beside the test).
TEST(VerifiedFile, LoadsThroughTheFinalPathOfTheCheckedFile)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::wstring linked = test::testFolder() + L"linked";
    const std::wstring target = test::testFolder() + L"linked_target";
    const std::wstring name = verifiedFileName(good, L"Linked");
    DeleteFileW((target + L"\\" + name).c_str());
    const FileLoad load = loadThroughVerifiedFile(good, linked, L"Linked");
    ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
    EXPECT_EQ(load.path, fullPathOf(linked) + L"\\" + name);
    EXPECT_EQ(lstrcmpiW(test::moduleFile(load.library.get()).c_str(),
                        (fullPathOf(target) + L"\\" + name).c_str()),
              0)
        << test::utf8(test::moduleFile(load.library.get()));
}

// A local folder that is a link to a folder on a drive mapped to a share (the build makes
// to_network_drive -> the test prefix's drive N:, a network drive): the final path leads to the
// share, which the system would read again through the server, so nothing is loaded.
TEST(VerifiedFile, AFinalPathOnANetworkDriveIsRefused)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::wstring folder = test::testFolder() + L"to_network_drive\\Quillmere";
    const std::wstring name = verifiedFileName(good, L"Remote");
    CreateDirectoryW(folder.c_str(), nullptr);
    DeleteFileW((folder + L"\\" + name).c_str());
    ASSERT_TRUE(isOnLocalVolume(fullPathOf(folder)));
    ASSERT_FALSE(isOnLocalVolume(L"N:\\Quillmere"));

    const FileLoad load = loadThroughVerifiedFile(good, folder, L"Remote");
    EXPECT_EQ(load.library, nullptr);
    EXPECT_EQ(test::reasonOf(load.error), test::utf8(load.path) + " is reached as N:\\Quillmere\\" +
                                              test::utf8(name) + ", which is not on a local drive");
    EXPECT_EQ(GetModuleHandleW(name.c_str()), nullptr);
}

// The name of a copy of `stem` whose digest is all `digit`.
std::wstring otherCopy(const std::wstring& stem, wchar_t digit)
{
    return stem + L"-" + std::wstring(64, digit) + L".dll";
}

void leftoversGo(bool inPlace)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::wstring folder = madeFolder(inPlace ? L"leftovers_in_place" : L"leftovers");
    const std::wstring ours = verifiedFileName(good, L"Copy");
    if (inPlace)
    {
        const FileLoad first = loadThroughVerifiedFile(good, folder, L"Copy");
        ASSERT_NE(first.library, nullptr) << test::reasonOf(first.error);
    }
    // No process has this id (ids are multiples of four far below it), so its writer is gone.
    const std::wstring gone = L"2147483644";
    const std::wstring running = std::to_wstring(GetCurrentProcessId());
    const std::wstring stale = otherCopy(L"Copy", L'a');
    const std::wstring staleInUse = otherCopy(L"Copy", L'b');
    const std::vector<std::wstring> removed = {
        stale,
        ours + L"." + gone + L"-0.tmp",
        otherCopy(L"Copy", L'c') + L"." + gone + L"-12.tmp",
    };
    const std::vector<std::wstring> kept = {
        staleInUse,                        // another instance has it loaded
        ours + L"." + running + L"-7.tmp", // a writer that is still running
        otherCopy(L"Other", L'a'),         // not our stem
        L"Copy-abc.dll",                   // not a digest
        L"Copy.dll",
        otherCopy(L"Copy", L'd') + L".bak",
        ours + L"." + gone + L".tmp",
        L"notes.tmp",
    };
    for (const std::wstring& name : removed)
        writeFile(folder + L"\\" + name, "left over", 0);
    for (const std::wstring& name : kept)
        writeFile(folder + L"\\" + name, "someone's", 0);
    const HandleOwner inUse(CreateFileW((folder + L"\\" + staleInUse).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(inUse.get(), INVALID_HANDLE_VALUE);

    const FileLoad load = loadThroughVerifiedFile(good, folder, L"Copy");
    ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
    std::vector<std::wstring> expected = kept;
    expected.push_back(ours);
    std::vector<std::wstring> found = test::filesIn(folder);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

// Whether the copy must be written or is in place already, the leftovers go; a write that is still
// under way keeps its temporary file.
TEST(VerifiedFile, LeftoversOfOtherVersionsAndKilledWritesGo)
{
    for (const bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace ? "the copy in place" : "the copy missing");
        leftoversGo(inPlace);
    }
}

// The good test DLL tries, while being attached, to open its own file for deleting. Loaded from
// its verified file that must be refused: the handle through which its bytes were compared is
// still open and forbids it. Loaded by the system from where the build put it, nothing holds it.
TEST(VerifiedFile, TheCheckedFileCannotBeDeletedUntilItIsAttached)
{
    const std::wstring dll = test::testFolder() + L"good\\WebView2Loader.dll";
    {
        SCOPED_TRACE("loaded by the system");
        const LibraryOwner library(LoadLibraryW(dll.c_str()));
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(test::openForDeleteOutcome(), "allowed");
    }
    {
        SCOPED_TRACE("through the verified file");
        const FileLoad load = loadThroughVerifiedFile(
            test::readFile(dll), test::freshFolder(L"open_for_delete"), L"Held");
        ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
        EXPECT_EQ(test::openForDeleteOutcome(),
                  "refused " + std::to_string(ERROR_SHARING_VIOLATION));
    }
}
// A copy with the right bytes that another account may change (here Everyone, as an earlier,
// looser folder would have let it be made) is not trusted as it is: another account's writable
// mapping made before our handle would let its pages change after the compare. It is written
// again, in the private folder, and the load says so in one line. Wine keeps no owner but the
// current user, so a copy that another account owns shows only on Windows.
TEST(VerifiedFile, ACopyThatOthersMayChangeIsWrittenAgain)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::vector<std::uint8_t> user = userSid();
    const std::wstring folder = fullPathOf(madeFolder(L"file_open_to_everyone"));
    const std::wstring file = folder + L"\\" + verifiedFileName(good, L"Loose");
    {
        FileLoad first = loadThroughVerifiedFile(good, folder, L"Loose");
        ASSERT_NE(first.library, nullptr) << test::reasonOf(first.error);
        EXPECT_EQ(first.repairs, std::vector<std::string>{}) << "a copy of its own is trusted";
    }
    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(A;;0x1301ff;;;WD)(A;;FA;;;OW)", SDDL_REVISION_1, &open, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    ACL* everyone = nullptr;
    GetSecurityDescriptorDacl(open, &present, &everyone, &defaulted);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, everyone, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(open);
    ASSERT_TRUE(othersAllowedIn(file, user, FILE_WRITE_DATA)) << "Everyone may write the copy";
    const BY_HANDLE_FILE_INFORMATION loose = fileInformation(file);

    const FileLoad load = loadThroughVerifiedFile(good, folder, L"Loose");
    ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
    EXPECT_EQ(load.repairs,
              std::vector<std::string>{test::utf8(file) +
                                       " lets other accounts change it: written again"});
    const BY_HANDLE_FILE_INFORMATION written = fileInformation(file);
    EXPECT_FALSE(written.nFileIndexLow == loose.nFileIndexLow &&
                 written.nFileIndexHigh == loose.nFileIndexHigh)
        << "a new file in its place";
    EXPECT_FALSE(othersAllowedIn(file, user, FILE_WRITE_DATA));
    EXPECT_EQ(test::readFile(file), good);
}

// Something in the way of the copy, or of its folder, is not taken for a file that is busy: when
// the user owns it, it is moved aside to the first free "<name>.moved-aside[-n]", with what it
// holds, and the load goes on and says so in one line. Wine keeps no owner but the current user,
// so the refusal of what another account owns shows only on Windows.
TEST(VerifiedFile, WhatStandsInTheWayIsMovedAside)
{
    const std::vector<std::uint8_t> good = goodImage();
    const std::wstring name = verifiedFileName(good, L"Aside");
    struct Case
    {
        const char* what;
        const wchar_t* folder;    // below copies\, the folder given to the load
        const wchar_t* inTheWay;  // below copies\, made before the load
        bool isFolder;            // a folder with a file in it, or a file
        const wchar_t* takenName; // a name that is taken already, or null
        const char* kind;         // the repair's words
    };
    const Case cases[] = {
        {"a folder at the copy's name", L"aside_file\\Quillmere", nullptr, true, nullptr,
         "a folder, not a file"},
        {"a folder at the copy's name, the first name aside taken", L"aside_taken\\Quillmere",
         nullptr, true, L".moved-aside", "a folder, not a file"},
        {"a file at the folder's name", L"aside_folder\\Quillmere", L"aside_folder\\Quillmere",
         false, nullptr, "a file, not a folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::wstring copies = test::testFolder() + L"copies\\";
        const std::wstring folder = fullPathOf(copies + c.folder);
        const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
        // Start from nothing: remove what an earlier run moved aside.
        for (const std::wstring& file : test::filesIn(parent))
            DeleteFileW((parent + L"\\" + file).c_str());
        for (const std::wstring& old : {folder + L"\\" + name, folder})
            for (const wchar_t* suffix : {L"", L".moved-aside", L".moved-aside-2"})
            {
                DeleteFileW((old + suffix + L"\\kept.txt").c_str());
                RemoveDirectoryW((old + suffix).c_str());
                DeleteFileW((old + suffix).c_str());
            }
        CreateDirectoryW(copies.c_str(), nullptr);
        CreateDirectoryW(parent.c_str(), nullptr);
        std::wstring blocked = folder;
        if (c.isFolder)
        {
            CreateDirectoryW(folder.c_str(), nullptr);
            blocked = folder + L"\\" + name;
            ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
            writeFile(blocked + L"\\kept.txt", "the user's", 0);
        }
        else
        {
            writeFile(blocked, "the user's", 0);
        }
        std::wstring aside = blocked + L".moved-aside";
        if (c.takenName != nullptr)
        {
            writeFile(blocked + c.takenName, "taken", 0);
            aside += L"-2";
        }

        const FileLoad load = loadThroughVerifiedFile(good, folder, L"Aside");
        ASSERT_NE(load.library, nullptr) << test::reasonOf(load.error);
        EXPECT_EQ(load.path, folder + L"\\" + name);
        EXPECT_EQ(load.repairs, std::vector<std::string>{test::utf8(blocked) + " was " + c.kind +
                                                         ": moved aside to " + test::utf8(aside)});
        EXPECT_EQ(test::readFile(load.path), good);
        EXPECT_EQ(test::readFile(c.isFolder ? aside + L"\\kept.txt" : aside),
                  std::vector<std::uint8_t>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'}))
            << "what was in the way is kept";
    }
}
} // namespace
} // namespace quillmere
