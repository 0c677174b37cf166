/*
 * Lists, resolves and makes folders through the POSIX calls, each failure told by a false result.
 */
#include "files/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

bool folder_names(const char* folder, std::vector<char>& names) {
    names.clear();
    DIR* const listing = opendir(folder);
    if (listing == nullptr)
        return false;
    bool listed = true;
    for (;;) {
        // readdir gives null both at the end and on an error, and only an error sets errno:
        // cleared first, it tells the two apart.
        errno = 0;
        const dirent* const entry = readdir(listing);
        if (entry == nullptr) {
            listed = errno == 0;
            break;
        }
        const char* const name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // The NUL is copied too: "a" and "bc" become five bytes.
        names.insert(names.end(), name, name + std::strlen(name) + 1);
    }
    // closedir may change errno, so the reading's reason is kept across it.
    const int error = errno;
    if (closedir(listing) != 0)
        return false;
    errno = error;
    return listed;
}

bool real_path(const char* name, path_name& full) {
    char* const resolved = realpath(name, nullptr);
    if (resolved == nullptr)
        return false;
    const bool fits = set_path(full, resolved, std::strlen(resolved));
    std::free(resolved);
    return fits;
}

bool make_folder(const char* name) {
    return mkdir(name, 0777) == 0 || (errno == EEXIST && is_folder(name));
}
