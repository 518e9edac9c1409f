#include "core/path.hpp"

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

// Length of the drive ("C:") or share ("\\server\share") prefix of `path`, 0 when it has none.
std::size_t volumeLength(std::string_view path)
{
    if (path.size() >= 2 && path[1] == ':' && isLetter(path[0]))
        return 2;
    // \\server\share: two separators, a server name, one separator, a share name.
    if (path.size() >= 5 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) &&
        path[2] != '.' && path[2] != '?')
    {
        std::size_t i = 3;
        while (i < path.size() && !isSeparator(path[i]))
            ++i;
        if (i + 1 < path.size() && isSeparator(path[i]) && !isSeparator(path[i + 1]))
        {
            ++i;
            while (i < path.size() && !isSeparator(path[i]))
                ++i;
            return i;
        }
    }
    return 0;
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
    const bool share = volume > 2;
    if (rest.empty())
        return share ? out : out + ".";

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

std::string_view baseName(std::string_view path)
{
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}
} // namespace quillmere
