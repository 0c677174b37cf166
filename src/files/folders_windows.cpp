/*
 * Does the same work through the C runtime's find calls, which match a pattern rather than open a
 * folder.
 */
#include "files/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <io.h>

bool folder_names(const char* folder, std::vector<char>& names) {
    names.clear();
    path_name pattern;
    // The folder "tapes" is searched as "tapes\*"; a pattern too long for a path_name fails here.
    if (!set_path(pattern, folder, std::strlen(folder), "\\*"))
        return false;
    struct __finddata64_t found;
    const intptr_t listing = _findfirst64(pattern.text, &found);
    if (listing == -1)
        return errno == ENOENT;  // an empty folder
    int next = 0;
    // _findfirst64 has already filled in the first entry, so it is handled before the next is
    // asked for.
    do {
        const char* const name = found.name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.insert(names.end(), name, name + std::strlen(name) + 1);
        next = _findnext64(listing, &found);
    } while (next == 0);
    // ENOENT means the entries ran out, another error a broken listing; read before _findclose can
    // change it.
    const bool listed = errno == ENOENT;
    return _findclose(listing) == 0 && listed;
}

bool real_path(const char* name, path_name& full) {
    // Links are not followed on Windows: the full name is the name's.
    if (_fullpath(full.text, name, path_name::most) == nullptr)
        return false;
    full.length = std::strlen(full.text);
    return true;
}

bool make_folder(const char* name) {
    return _mkdir(name) == 0 || (errno == EEXIST && is_folder(name));
}
