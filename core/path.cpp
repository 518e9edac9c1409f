// Lexical path join and clean for Windows paths (see path.hpp).
#include "core/path.hpp"

#include "core/text.hpp"

namespace quillmere
{
namespace
{
bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDrive(std::string_view text)
{
    return text.size() >= 2 && text[1] == ':' && isLetter(text[0]);
}

// The end of the element that starts at `at`: the next separator, or the end of `path`.
std::size_t elementEnd(std::string_view path, std::size_t at)
{
    while (at < path.size() && !isSeparator(path[at]))
        ++at;
    return at;
}

// The end of "server\share" starting at `at`, or 0 when either name is missing.
std::size_t shareEnd(std::string_view path, std::size_t at)
{
    if (at >= path.size() || isSeparator(path[at]))
        return 0;
    const std::size_t server = elementEnd(path, at);
    if (server + 1 >= path.size() || isSeparator(path[server + 1]))
        return 0;
    return elementEnd(path, server + 1);
}

// Length of the volume prefix of `path`, 0 when it has none: a drive ("C:"), a share
// ("\\server\share"), or a device path ("\\?\" or "\\.\" and the element after it: a drive,
// "UNC\server\share" or a device name such as "pipe"). A device path's prefix must stay whole:
// cleaning its leading separators away would leave a rooted path on the current drive.
std::size_t volumeLength(std::string_view path)
{
    if (isDrive(path))
        return 2;
    if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]))
        return 0;
    const bool device =
        (path[2] == '?' || path[2] == '.') && (path.size() == 3 || isSeparator(path[3]));
    if (!device)
        return shareEnd(path, 2);
    if (path.size() <= 4)
        return path.size();
    const std::string_view rest = path.substr(4);
    if (isDrive(rest))
        return 6;
    const std::size_t end = elementEnd(path, 4);
    if (equalsIgnoringCase(path.substr(4, end - 4), "UNC") && end < path.size())
        if (const std::size_t share = shareEnd(path, end + 1))
            return share;
    return end;
}
} // namespace

std::string cleanPath(std::string_view path)
{
    const std::size_t volume = volumeLength(path);
    std::string out(path.substr(0, volume));
    for (char& c : out)
        if (c == '/')
            c = '\\';
    std::string_view rest = path.substr(volume);
    // A bare drive means its current folder; a share or device prefix names itself.
    if (rest.empty())
        return volume > 2 ? out : out + ".";

    const bool rooted = isSeparator(rest[0]);
    const std::size_t start = out.size();
    if (rooted)
        out.push_back('\\');
    // Elements before `floor` are fixed: the root, or ".." elements that cannot be resolved.
    std::size_t floor = out.size();
    std::size_t i = 0;
    while (i < rest.size())
    {
        if (isSeparator(rest[i]))
        {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        const std::string_view element = rest.substr(i, end - i);
        i = end;
        if (element == ".")
            continue;
        if (element == "..")
        {
            if (out.size() > floor)
            {
                // Back up over the last element and the separator before it.
                std::size_t cut = out.size();
                while (cut > floor && out[cut - 1] != '\\')
                    --cut;
                out.resize(cut > floor ? cut - 1 : floor);
            }
            else if (!rooted)
            {
                if (out.size() > start)
                    out.push_back('\\');
                out.append("..");
                floor = out.size();
            }
            continue;
        }
        if (out.size() > start && out.back() != '\\')
            out.push_back('\\');
        out.append(element);
    }
    if (out.size() == start)
        out.append(".");
    return out;
}

std::string joinPath(std::initializer_list<std::string_view> pieces)
{
    std::string joined;
    for (std::string_view piece : pieces)
    {
        if (piece.empty())
            continue;
        if (joined.empty())
            joined.assign(piece);
        else if (isSeparator(joined.back()))
        {
            while (!piece.empty() && isSeparator(piece.front()))
                piece.remove_prefix(1);
            joined.append(piece);
        }
        else if (joined.back() == ':')
            joined.append(piece);
        else
        {
            joined.push_back('\\');
            joined.append(piece);
        }
    }
    return joined.empty() ? joined : cleanPath(joined);
}

bool isAbsolutePath(std::string_view path)
{
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1]))
        return true;
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && separator(path[2]);
}

PathVolume volumeOf(std::string_view path)
{
    if (!isAbsolutePath(path))
        return PathVolume::relative;
    if (isDrive(path))
        return PathVolume::localDrive;
    if (path.size() < 3 || (path[2] != '?' && path[2] != '.') ||
        (path.size() > 3 && !isSeparator(path[3])))
        return PathVolume::share;
    if (path.substr(0, 4) == R"(\\?\)")
    {
        const std::string_view rest = path.substr(4);
        if (isDrive(rest) && rest.size() > 2 && rest[2] == '\\')
            return PathVolume::localDrive;
        const std::size_t end = elementEnd(path, 4);
        if (equalsIgnoringCase(path.substr(4, end - 4), "UNC"))
            return PathVolume::share;
    }
    return PathVolume::device;
}

std::string_view baseName(std::string_view path)
{
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}
} // namespace quillmere
