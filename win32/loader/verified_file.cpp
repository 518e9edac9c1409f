// Loads a DLL held in memory through the system loader by way of a verified file.
//
// Why a file: a compiler-built DLL needs more from its loader than sections, relocations and
// imports. Its native thread-locals need the image's TLS block in every thread's TLS vector (for
// threads that exist and threads to come, in a vector the system loader reallocates as it likes),
// and it may use TLS callbacks, delay-loaded imports, a security cookie, control-flow guard, its
// exception tables, API-set imports, and GetModuleHandleExW or GetModuleFileNameW answering for
// it. Only the system loader does all of that, on every Windows version, and it loads only files.
//
// Why this is safe: the file is named after the bytes' SHA-256, so two builds never share one,
// and it is loaded only after its content has been compared with the bytes through a handle that
// shares reading only. While that handle is open nobody can write, replace or delete the file, and
// it stays open until LoadLibraryExW has returned, so the file that was checked is the file that
// is mapped. After that the system's own image section keeps it from being written. The content
// is compared byte for byte; the digest only names the file. It is our own SHA-256 (core/) rather
// than BCrypt's, so that the executable imports no further DLL at start-up for a path it rarely
// takes, and hashes the same way on every Windows version and under wine.
//
// Why the path cannot be turned elsewhere: the folder must be absolute (a relative one would let
// the working folder decide where a DLL is written and loaded from) and on a local drive (the
// system maps a DLL on a share by reading it again through the server, which our handle does not
// bind). It is created private to the user (owned by the user, a protected DACL granting only the
// user); an existing one is used only when the user, the system or the administrators own it and
// it is no link, junction or mount point, and one that the user owns is made private the same
// way, since an earlier version, the user or another program may have opened it to others. One
// that others may change and that cannot be made private is refused. The folder is held open,
// without delete sharing, until the load has returned, so it cannot be renamed or replaced
// meanwhile; the file is opened without following a reparse point and refused if it is a name
// for something elsewhere (a reparse point that keeps the name, such as WOF compression,
// deduplication or a cloud placeholder, is the file itself, read through its filter); and the
// system is handed the final path of the verified handle (GetFinalPathNameByHandleW), which has
// every junction, mount point and link of the folders above already resolved, so re-pointing one
// of them after the check changes nothing; that path must be on a local volume too, asked of the
// system as for the folder, since a link may lead to a drive letter mapped to a share. The file
// itself must be the user's (or the system's or the administrators') and changeable by nobody
// else: another account's file, planted while the folder was open to others, keeps its owner and
// permissions when the folder is made private, and a writable mapping it made before our handle
// would let the pages change after the compare. Such a file is written again. A folder at the
// file's name (or a file at the folder's) answers "access denied" like a file being replaced, but
// never goes away: the user's own is moved aside, and another account's refused.
// Wine cannot show all of this: it models no reparse points (a Unix symbolic link is followed as
// the file or folder itself, never reports FILE_ATTRIBUTE_REPARSE_POINT, and is resolved in the
// final path), and it keeps no security descriptor of a file here (it derives one from the Unix
// mode, always owned by the current user; another owner set on it is not kept). So the
// reparse-point and owner refusals, and the exact DACL, show only on Windows; under wine the tests
// show the absolute and local folder rules, that a folder made here grants nobody else anything and
// one open to Everyone loses Everyone's write access, that a file Everyone may change is written
// again, what stands in the way moved aside, the load through the resolved path (and its refusal
// on a network drive) and the handle held across the load.
//
// Leftovers: a successful load deletes the copies that earlier versions left beside ours, and
// every load first deletes the temporary files of writers that were killed midway.
#include "win32/loader/verified_file.hpp"

#include "core/path.hpp"
#include "core/reparse_points.hpp"
#include "core/sha256.hpp"
#include "core/text.hpp"
#include "win32/loader/pe_image.hpp"

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <vector>

namespace quillmere
{
namespace
{
struct HandleClose
{
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

HandleOwner owned(HANDLE handle)
{
    return HandleOwner(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::string utf8(std::wstring_view text)
{
    return utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Two instances may write and replace the file at the same moment; each attempt ends with the
// file re-opened and checked, and a few are enough for the other instance to finish its rename.
constexpr int attempts = 5;
constexpr DWORD retryPause = 20; // milliseconds

std::wstring fullPath(std::wstring_view folder, DWORD& error)
{
    const std::wstring given(folder.empty() ? std::wstring_view(L".") : folder);
    std::wstring full(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length =
            GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
        {
            error = GetLastError();
            return {};
        }
        if (length < full.size())
        {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

// The current user's SID, from the process token; empty (and `error` set) when it cannot be read.
std::vector<std::uint8_t> currentUser(DWORD& error)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    {
        error = GetLastError();
        return {};
    }
    const HandleOwner owner(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    {
        error = GetLastError();
        return {};
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

// The one entry of a private folder's DACL: `user` has full access, and so it is for all that the
// folder will hold.
constexpr BYTE privateAceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// A DACL whose one entry is the private one for `user`, in DWORD-aligned storage; empty when it
// cannot be built.
std::vector<DWORD> privateAcl(PSID user)
{
    const DWORD aclSize =
        static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user));
    std::vector<DWORD> buffer(aclSize / sizeof(DWORD) + 1);
    ACL* acl = reinterpret_cast<ACL*>(buffer.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, privateAceFlags, FILE_ALL_ACCESS, user))
        return {};
    return buffer;
}

// Creates `folder` private to `user`: owned by `user`, with a protected DACL (nothing inherited
// from above) whose one entry grants `user` full access and is inherited by all it will hold.
bool createPrivateFolder(const std::wstring& folder, PSID user)
{
    std::vector<DWORD> aclBuffer = privateAcl(user);
    ACL* acl = reinterpret_cast<ACL*>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor{};
    if (aclBuffer.empty() ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, user, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    return CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
}

// Creates `folder` (private to `user`) and every missing folder above it (with the default
// security). Failures on the way up are expected (a drive or share root, an existing folder);
// only the last one tells. An existing `folder` is left as it is.
DWORD createFolders(const std::wstring& folder, PSID user)
{
    for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos;
         at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    if (createPrivateFolder(folder, user) || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    return GetLastError();
}

struct OpenedFolder
{
    HandleOwner handle;
    FileLoadError error;     // empty text on success
    bool notAFolder = false; // a file (or other non-folder) stands at the folder's name
};

// Whether a folder owned by `owner` is one that no other ordinary account can have put there or
// can change: `user`'s own, or the system's or the administrators' (who control the machine
// anyway). A folder made by an elevated run of the program is owned by the administrators group,
// and refusing it would cost the user a working program for no safety gained.
bool trustedOwner(PSID owner, PSID user)
{
    return EqualSid(owner, user) || IsWellKnownSid(owner, WinLocalSystemSid) ||
           IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

// The kind of reparse point that the open `handle` is (ReparseKind::none for none), and its
// attributes; false when the system cannot tell.
bool reparseKindOfHandle(HANDLE handle, ReparseKind& kind, DWORD* attributes = nullptr)
{
    FILE_ATTRIBUTE_TAG_INFO information{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information,
                                      sizeof information))
        return false;
    kind = reparseKindOf(information.FileAttributes, information.ReparseTag);
    if (attributes != nullptr)
        *attributes = information.FileAttributes;
    return true;
}

struct LocalFreeRelease
{
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};
using DescriptorOwner = std::unique_ptr<void, LocalFreeRelease>;

// The rights that let an account change what a folder holds or who may: add or remove an entry,
// change its attributes, delete or rename it, or rewrite its DACL or owner.
constexpr ACCESS_MASK folderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA |
                                          FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                          WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Whether an entry of `dacl` allows any of `rights` to an account for which `mayHave` is false.
// Entries that only pass down to what the folder will hold count when `inherited` says so. No
// DACL allows everybody everything.
template <typename MayHave>
bool allowsOthers(ACL* dacl, ACCESS_MASK rights, bool inherited, MayHave mayHave)
{
    if (dacl == nullptr)
        return true;
    for (DWORD index = 0; index < dacl->AceCount; ++index)
    {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            return true;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (!inherited && (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        const bool simple = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        // Other kinds that allow (object and compound entries) carry their SID elsewhere, and
        // count as allowing someone else.
        const bool allows = simple || header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE;
        if (!allows || (allowed->Mask & rights) == 0)
            continue;
        if (!simple || !mayHave(const_cast<DWORD*>(&allowed->SidStart)))
            return true;
    }
    return false;
}

// Gives `folder`, which `user` owns, the private DACL (see createPrivateFolder), replacing what it
// had; the entries inherited by what it holds change with it. Returns the system's error, 0 on
// success.
DWORD makePrivate(const std::wstring& folder, PSID user)
{
    const HandleOwner handle(owned(
        CreateFileW(folder.c_str(), WRITE_DAC | READ_CONTROL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!handle)
        return GetLastError();
    std::vector<DWORD> aclBuffer = privateAcl(user);
    if (aclBuffer.empty())
        return GetLastError();
    return SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, reinterpret_cast<ACL*>(aclBuffer.data()), nullptr);
}

// Opens `folder` itself, not what a reparse point in its place leads to, and checks that it is no
// name for something elsewhere and that `user`, the system or the administrators own it. A folder
// that `user` owns is made private (as createPrivateFolder makes it) when it is not; one whose
// DACL lets other accounts change it and that cannot be made private is refused. The handle
// shares reading and writing but not deleting, so while it is open nobody can rename the folder
// or put something else in its place.
OpenedFolder openOwnFolder(const std::wstring& folder, PSID user)
{
    HandleOwner handle =
        owned(CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle)
        return {nullptr, {"cannot open the folder " + utf8(folder), GetLastError()}};
    ReparseKind kind = ReparseKind::none;
    DWORD attributes = 0;
    if (!reparseKindOfHandle(handle.get(), kind, &attributes))
        return {nullptr, {"cannot read the folder " + utf8(folder), GetLastError()}};
    if (kind == ReparseKind::nameSurrogate)
        return {nullptr,
                {"the folder " + utf8(folder) +
                     " is a reparse point (a junction, mount point "
                     "or link), which could lead elsewhere",
                 0}};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {nullptr, {utf8(folder) + " is a file, not a folder", 0}, true};
    PSID owner = nullptr;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD read = ERROR_INSUFFICIENT_BUFFER;
    // Another instance that makes the folder private at this moment can grow the descriptor
    // between the call's reading of its size and of its content.
    for (int tries = 0; tries < attempts && read == ERROR_INSUFFICIENT_BUFFER; ++tries)
        read = GetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                               OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                               nullptr, &dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS)
        return {nullptr,
                {"cannot read the owner and permissions of the folder " + utf8(folder), read}};
    const DescriptorOwner descriptorOwner(descriptor);
    if (owner == nullptr || !trustedOwner(owner, user))
        return {nullptr, {"the folder " + utf8(folder) + " is owned by another account", 0}};
    // A folder made by an earlier version, by hand or by another program may let others in. The
    // system's entry is left out of the question: wine shows one on every folder.
    const bool alreadyPrivate = !allowsOthers(
        dacl, ~ACCESS_MASK{0}, true,
        [&](PSID sid) { return EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid); });
    if (alreadyPrivate)
        return {std::move(handle), {}};
    DWORD changed = ERROR_ACCESS_DENIED;
    if (EqualSid(owner, user))
        changed = makePrivate(folder, user);
    if (changed != ERROR_SUCCESS && allowsOthers(dacl, folderWriteRights, false,
                                                 [&](PSID sid) { return trustedOwner(sid, user); }))
        return {nullptr,
                {"the folder " + utf8(folder) +
                     " lets other accounts change it, and its permissions cannot be changed",
                 changed}};
    return {std::move(handle), {}};
}

// The path the system resolved the open `file` to, with every junction, mount point and link on
// the way already followed. A drive path short enough for any call loses its "\\?\" prefix, so
// the module keeps the usual form of its name.
std::wstring finalPathOf(HANDLE file, DWORD& error)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length =
            GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
        {
            error = GetLastError();
            return {};
        }
        if (length < path.size())
        {
            path.resize(length);
            break;
        }
        path.resize(length); // too small: `length` is the size needed, its NUL included
    }
    if (path.size() - 4 < MAX_PATH && path.size() >= 7 && path.compare(0, 4, L"\\\\?\\") == 0 &&
        path[5] == L':' && path[6] == L'\\')
        path.erase(0, 4);
    return path;
}

// What stood where a folder or file of ours must be, once moved aside.
struct MovedAside
{
    std::wstring to;     // the name it has now; empty when it stays
    FileLoadError error; // why it stays
};

// Moves what stands at `path` (`what` says what it is instead: "a file, not a folder") to the
// first free name of "<path>.moved-aside", "<path>.moved-aside-2", ... beside it, when `user` owns
// it; what another account owns stays and is refused. Only the user and those who control the
// machine can change the folders it is in (the user's local application data, or the private
// folder), so nobody else can swap it between the check and the move.
MovedAside moveAside(const std::wstring& path, const std::string& what, PSID user)
{
    {
        const HandleOwner handle(owned(CreateFileW(
            path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr)));
        if (!handle)
            return {{}, {"cannot open " + utf8(path) + ", which is " + what, GetLastError()}};
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const DWORD read = GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                           &owner, nullptr, nullptr, nullptr, &descriptor);
        if (read != ERROR_SUCCESS)
            return {{}, {"cannot read the owner of " + utf8(path) + ", which is " + what, read}};
        const DescriptorOwner descriptorOwner(descriptor);
        if (owner == nullptr || !EqualSid(owner, user))
            return {{}, {utf8(path) + " is " + what + ", and another account owns it", 0}};
    }
    for (int number = 1; number <= 100; ++number)
    {
        std::wstring to = path + L".moved-aside";
        if (number > 1)
            to += L"-" + std::to_wstring(number);
        if (MoveFileExW(path.c_str(), to.c_str(), 0))
            return {std::move(to), {}};
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return {{}, {"cannot move aside " + utf8(path) + ", which is " + what, error}};
    }
    return {{}, {"cannot move aside " + utf8(path) + ", which is " + what + ": no free name", 0}};
}

bool hexDigits(std::wstring_view text)
{
    return std::all_of(
        text.begin(), text.end(), [](wchar_t c) { return std::iswxdigit(c); });
}

bool decimalDigits(std::wstring_view text)
{
    return !text.empty() &&
           std::all_of(
               text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

bool sameText(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether `name` is the name of a copy: "<stem>-<64 hex digits>.dll".
bool isCopyName(std::wstring_view name, std::wstring_view stem)
{
    return name.size() == stem.size() + 1 + 64 + 4 && sameText(name.substr(0, stem.size()), stem) &&
           name[stem.size()] == L'-' && hexDigits(name.substr(stem.size() + 1, 64)) &&
           sameText(name.substr(stem.size() + 65), L".dll");
}

// The process id in the name of a copy's temporary file ("<copy name>.<process id>-<n>.tmp", see
// temporaryName), or 0 when `name` is not one.
DWORD temporaryWriter(std::wstring_view name, std::wstring_view stem)
{
    const std::size_t copyLength = stem.size() + 1 + 64 + 4;
    if (name.size() < copyLength + 1 + 1 + 1 + 1 + 4 ||
        !isCopyName(name.substr(0, copyLength), stem) || name[copyLength] != L'.' ||
        !sameText(name.substr(name.size() - 4), L".tmp"))
        return 0;
    const std::wstring_view numbers = name.substr(copyLength + 1, name.size() - copyLength - 5);
    const std::size_t dash = numbers.find(L'-');
    if (dash == std::wstring_view::npos || !decimalDigits(numbers.substr(0, dash)) ||
        !decimalDigits(numbers.substr(dash + 1)) || dash > 10)
        return 0;
    const unsigned long long id =
        std::wcstoull(std::wstring(numbers.substr(0, dash)).c_str(), nullptr, 10);
    return id > 0 && id <= 0xffffffffu ? static_cast<DWORD>(id) : 0;
}

// Whether the process `id` may still be running: only a process that no longer exists is known
// to have stopped (one we may not open, another user's say, counts as running).
bool mayBeRunning(DWORD id)
{
    const HandleOwner process(OpenProcess(SYNCHRONIZE, FALSE, id));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Calls `visit` with the name of every file in `folder` whose name starts with `stem`.
template <typename Visit>
void forEachFile(const std::wstring& folder, std::wstring_view stem, Visit visit)
{
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folder + L"\\" + std::wstring(stem) + L"*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            visit(std::wstring_view(found.cFileName));
    while (FindNextFileW(search, &found));
    FindClose(search);
}

// Deletes the copies that other versions left in `folder`, all but `keep`. One that a running
// instance of such a version has loaded cannot be deleted yet, and goes on a later start.
void pruneOtherCopies(const std::wstring& folder, std::wstring_view stem, std::wstring_view keep)
{
    forEachFile(
        folder, stem,
        [&](std::wstring_view name)
        {
            if (isCopyName(name, stem) && !sameText(name, keep))
                DeleteFileW((folder + L"\\" + std::wstring(name)).c_str());
        });
}

// Deletes the temporary files of writes whose process was killed before its rename. A writer that
// may still be running keeps its file, and so does this process.
void removeAbandonedTemporaries(const std::wstring& folder, std::wstring_view stem)
{
    forEachFile(
        folder, stem,
        [&](std::wstring_view name)
        {
            const DWORD writer = temporaryWriter(name, stem);
            if (writer != 0 && writer != GetCurrentProcessId() && !mayBeRunning(writer))
                DeleteFileW((folder + L"\\" + std::wstring(name)).c_str());
        });
}

enum class Found
{
    same,      // the file holds exactly the image; `handle` keeps it so
    different, // the file exists with other content (or size)
    missing,
    reparse,   // a reparse point that names something elsewhere (a link, say) stands in its place
    inTheWay,  // a folder stands at the file's name
    untrusted, // another account owns the file or may change it (`why` says which)
    busy,      // someone else has it open in a way that excludes us: try again shortly
    failed,
};

struct Opened
{
    Found found = Found::failed;
    HandleOwner handle;
    HandleOwner reparsePoint; // for a file whose content a filter supplies: the file itself
    DWORD error = 0;
    std::string why = {};
};

// The rights that let an account change a file's content, or who may: write or append to it,
// change its attributes, delete or rename it, or rewrite its DACL or owner.
constexpr ACCESS_MASK fileWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER |
                                        GENERIC_WRITE | GENERIC_ALL;

// Why the open `file` cannot be trusted to hold what it is compared to: another account owns
// it, or may change it (and so may have mapped it for writing before our handle forbade that).
// The user, the system and the administrators may. Empty when it can be trusted; a failure to
// read its security says so.
std::string untrustedBecause(HANDLE file, PSID user)
{
    PSID owner = nullptr;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(file, SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
    if (read != ERROR_SUCCESS)
        return "has an owner and permissions that cannot be read (error " + std::to_string(read) +
               ")";
    const DescriptorOwner descriptorOwner(descriptor);
    if (owner == nullptr || !trustedOwner(owner, user))
        return "is owned by another account";
    if (allowsOthers(dacl, fileWriteRights, false,
                     [&](PSID sid) { return trustedOwner(sid, user); }))
        return "lets other accounts change it";
    return {};
}

Opened openFailure(DWORD error)
{
    if (error == ERROR_FILE_NOT_FOUND)
        return {Found::missing, nullptr, nullptr, error};
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
        return {Found::busy, nullptr, nullptr, error};
    return {Found::failed, nullptr, nullptr, error};
}

// Opens `path` for reading, denying writers and deleters; `flags` adds to the usual ones.
HandleOwner openForReading(const std::wstring& path, DWORD flags)
{
    return owned(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr));
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Opens the file itself (not what a reparse point in its place leads to) for reading, denying
// writers and deleters, and compares its content with `image` byte for byte through that handle.
// A reparse point that names something elsewhere is refused. One that keeps the file's name
// (compression, deduplication, a cloud placeholder) is opened a second time with the reparse
// point followed, so that its filter supplies the content rather than the bare stream beneath;
// that handle must reach the same file, and the first one stays open with it.
Opened openAndCompare(const std::wstring& path, std::span<const std::uint8_t> image, PSID user)
{
    HandleOwner file = openForReading(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!file)
    {
        // A folder cannot be opened as a file, and answers "access denied", as a file that is
        // being deleted does; only the second goes away by waiting.
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
        {
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return {Found::inTheWay, nullptr, nullptr, error};
        }
        return openFailure(error);
    }
    ReparseKind kind = ReparseKind::none;
    if (!reparseKindOfHandle(file.get(), kind))
        return {Found::failed, nullptr, nullptr, GetLastError()};
    if (kind == ReparseKind::nameSurrogate)
        return {Found::reparse, nullptr, nullptr, 0};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return {Found::failed, nullptr, nullptr, GetLastError()};
    if (std::string why = untrustedBecause(file.get(), user); !why.empty())
        return {Found::untrusted, nullptr, nullptr, 0, std::move(why)};
    HandleOwner reparsePoint;
    if (kind == ReparseKind::dataFilter)
    {
        HandleOwner content = openForReading(path, 0);
        if (!content)
        {
            // A filter that cannot supply the content (a cloud provider that is not running, say)
            // leaves a file that is rewritten as a plain one.
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
                return openFailure(error);
            return {Found::different, nullptr, nullptr, error};
        }
        BY_HANDLE_FILE_INFORMATION followed{};
        if (!GetFileInformationByHandle(content.get(), &followed))
            return {Found::failed, nullptr, nullptr, GetLastError()};
        if (!sameFile(information, followed))
            return {Found::reparse, nullptr, nullptr, 0};
        reparsePoint = std::move(file);
        file = std::move(content);
        information = followed;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size != image.size())
        return {Found::different, nullptr, nullptr, 0};
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t compared = 0;
    while (compared < image.size())
    {
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(buffer.size(), image.size() - compared));
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), want, &got, nullptr))
            return {Found::failed, nullptr, nullptr, GetLastError()};
        if (got == 0) // shorter than it said: it changed under us, which the share mode forbids
            return {Found::different, nullptr, nullptr, 0};
        if (!std::equal(buffer.begin(), buffer.begin() + got, image.begin() + compared))
            return {Found::different, nullptr, nullptr, 0};
        compared += got;
    }
    return {Found::same, std::move(file), std::move(reparsePoint), 0};
}

// A name no other writer uses: this process's id and a number it has not used before.
std::wstring temporaryName(const std::wstring& path)
{
    static std::atomic<unsigned> counter{0};
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1)) + L".tmp";
}

struct Written
{
    FileLoadError error; // empty text on success
    bool renameFailed = false;
};

// Writes `image` to a new temporary file beside `path`, flushes it and renames it over `path`.
// The temporary file is gone afterwards, whatever happened.
Written writeInPlace(const std::wstring& path, std::span<const std::uint8_t> image)
{
    std::wstring temporary;
    HandleOwner file;
    for (int tries = 0; !file && tries < 100; ++tries)
    {
        temporary = temporaryName(path);
        file = owned(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (!file)
        return {{"cannot write " + utf8(path), GetLastError()}};

    std::size_t written = 0;
    DWORD error = 0;
    while (written < image.size() && error == 0)
    {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(image.size() - written, 1u << 20));
        DWORD done = 0;
        if (!WriteFile(file.get(), image.data() + written, chunk, &done, nullptr) || done == 0)
            error = GetLastError();
        written += done;
    }
    if (error == 0 && !FlushFileBuffers(file.get()))
        error = GetLastError();
    file.reset();
    if (error != 0)
    {
        DeleteFileW(temporary.c_str());
        return {{"cannot write " + utf8(path), error}};
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        error = GetLastError();
        DeleteFileW(temporary.c_str());
        return {{"cannot replace " + utf8(path), error}, true};
    }
    return {};
}

FileLoad load(std::span<const std::uint8_t> image, std::wstring_view folder, std::wstring_view stem)
{
    FileLoad result;
    // Refuse before writing: the system would refuse these too, but only after they were on disk.
    const pe::Parsed<pe::Headers> headers = pe::readHeaders(image);
    if (!headers.error.empty())
    {
        result.error = {headers.error, 0};
        return result;
    }
    if (!isAbsolutePath(utf8(folder)))
    {
        result.error = {"the folder \"" + utf8(folder) + "\" is not an absolute path", 0};
        return result;
    }
    if (!isOnLocalVolume(folder))
    {
        result.error = {"the folder \"" + utf8(folder) + "\" is not on a local drive", 0};
        return result;
    }

    DWORD error = 0;
    const std::wstring full = fullPath(folder, error);
    if (full.empty())
    {
        result.error = {"cannot find the full path of " + utf8(folder), error};
        return result;
    }
    std::vector<std::uint8_t> user = currentUser(error);
    if (user.empty())
    {
        result.error = {"cannot read the current user", error};
        return result;
    }
    if (const DWORD created = createFolders(full, user.data()); created != 0)
    {
        result.error = {"cannot create the folder " + utf8(full), created};
        return result;
    }
    // Held until the load has returned: the folder cannot be renamed or replaced meanwhile.
    OpenedFolder ownFolder = openOwnFolder(full, user.data());
    if (ownFolder.notAFolder)
    {
        const MovedAside moved = moveAside(full, "a file, not a folder", user.data());
        if (moved.to.empty())
        {
            result.error = moved.error;
            return result;
        }
        result.repairs.push_back(utf8(full) + " was a file, not a folder: moved aside to " +
                                 utf8(moved.to));
        if (const DWORD created = createFolders(full, user.data()); created != 0)
        {
            result.error = {"cannot create the folder " + utf8(full), created};
            return result;
        }
        ownFolder = openOwnFolder(full, user.data());
    }
    if (!ownFolder.handle)
    {
        result.error = ownFolder.error;
        return result;
    }
    removeAbandonedTemporaries(full, stem);
    const std::wstring name = verifiedFileName(image, stem);
    result.path = full;
    if (result.path.back() != L'\\')
        result.path += L'\\';
    result.path += name;

    FileLoadError last;
    bool pause = false;
    bool rewritten = false; // this load has written the file
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (pause)
            Sleep(retryPause);
        pause = false;
        Opened opened = openAndCompare(result.path, image, user.data());
        if (opened.found == Found::same)
        {
            const std::wstring loadPath = finalPathOf(opened.handle.get(), error);
            if (loadPath.empty())
            {
                result.error = {"cannot find the final path of " + utf8(result.path), error};
                return result;
            }
            // A symbolic link on the way may lead to a share, which the system would read again
            // through the server, not through our handle.
            if (!isOnLocalVolume(loadPath))
            {
                result.error = {utf8(result.path) + " is reached as " + utf8(loadPath) +
                                    ", which is not on a local drive",
                                0};
                return result;
            }
            // The handle stays open across the load: the file cannot change until it is mapped.
            result.library.reset(
                LoadLibraryExW(loadPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
            if (!result.library)
            {
                result.error = {"cannot load " + utf8(result.path), GetLastError()};
                return result;
            }
            pruneOtherCopies(full, stem, name);
            return result;
        }
        if (opened.found == Found::reparse)
        {
            result.error = {utf8(result.path) + " is a reparse point (a link, say), which could "
                                                "lead elsewhere",
                            0};
            return result;
        }
        if (opened.found == Found::failed)
        {
            result.error = {"cannot read " + utf8(result.path), opened.error};
            return result;
        }
        if (opened.found == Found::busy)
        {
            last = {"cannot open " + utf8(result.path), opened.error};
            pause = true;
            continue;
        }
        if (opened.found == Found::inTheWay)
        {
            const MovedAside moved = moveAside(result.path, "a folder, not a file", user.data());
            if (moved.to.empty())
            {
                result.error = moved.error;
                return result;
            }
            result.repairs.push_back(utf8(result.path) +
                                     " was a folder, not a file: moved aside to " + utf8(moved.to));
            continue;
        }
        std::string repair;
        if (opened.found == Found::untrusted)
        {
            // Written by us, in our private folder, the file gets the folder's permissions; if it
            // still fails the check, writing it once more would change nothing.
            if (rewritten)
            {
                result.error = {utf8(result.path) + " " + opened.why + ", even as written here", 0};
                return result;
            }
            repair = utf8(result.path) + " " + opened.why + ": written again";
        }
        Written written = writeInPlace(result.path, image);
        if (written.error.text.empty())
        {
            rewritten = true;
            if (!repair.empty())
                result.repairs.push_back(std::move(repair));
            continue; // the next attempt checks what is now in place
        }
        last = std::move(written.error);
        // A failed rename may mean that another instance holds the file it has just put in
        // place: the next attempt checks that file. Other failures will not go away by waiting.
        if (!written.renameFailed)
            break;
        pause = true;
    }
    if (last.text.empty())
        last = {"cannot keep " + utf8(result.path) + " in place: its content keeps changing", 0};
    result.error = std::move(last);
    return result;
}
} // namespace

bool isOnLocalVolume(std::wstring_view path)
{
    if (volumeOf(utf8(path)) != PathVolume::localDrive)
        return false;
    const std::size_t drive = path[1] == L':' ? 0 : 4; // "C:\x" or "\\?\C:\x"
    const std::wstring root = std::wstring(path.substr(drive, 2)) + L"\\";
    return GetDriveTypeW(root.c_str()) != DRIVE_REMOTE;
}

std::wstring verifiedFileName(std::span<const std::uint8_t> image, std::wstring_view stem)
{
    const std::string digest = hexDigest(sha256(image));
    return std::wstring(stem) + L"-" + std::wstring(digest.begin(), digest.end()) + L".dll";
}

FileLoad loadThroughVerifiedFile(std::span<const std::uint8_t> image, std::wstring_view folder,
                                 std::wstring_view stem) noexcept
{
    try
    {
        return load(image, folder, stem);
    }
    catch (...)
    {
        FileLoad failed;
        failed.error = {"cannot load the image: out of memory", 0};
        return failed;
    }
}
} // namespace quillmere
