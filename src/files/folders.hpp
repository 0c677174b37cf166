// Folders: what one holds, where a name really leads, and making one. One
// file for each platform (folders_posix.cpp, folders_windows.cpp).
#pragma once

#include "files/file_io.hpp"

#include <vector>

// The names folder `folder` holds, but `.` and `..`, each ended by a NUL,
// in the order the system lists them. False where it cannot be listed.
bool folder_names(const char* folder, std::vector<char>& names);

// The full name that `name` leads to, every link followed. False where it
// leads nowhere.
bool real_path(const char* name, path_name& full);

// Makes the folder `name` where there is none. True where it is a folder
// now.
bool make_folder(const char* name);
