// A folder of recordings given to -d: walked in name order (the names'
// bytes), each sub-folder where its name falls among its folder's files.
// A symbolic link is followed only where it leads inside the folder given:
// one that leads out of it, or nowhere, is passed over and counted, so
// that an archive never reaches into the rest of the disk. A folder
// reached twice (by a link inside the tree) is walked once. Only regular
// files are taken: a FIFO or a device in a tree would wait or never end.
#pragma once

#include <cstddef>
#include <vector>

struct input_tree {
    std::vector<char> files;  // each file's path below the root, NUL-ended, in walk order
    long passed_over = 0;     // links that leave the tree or lead nowhere, and what is no file
    long unreadable = 0;      // sub-folders that could not be listed
};

// Walks the folder `root` into `tree`. False where `root` itself cannot be
// listed (errno says why).
bool walk_tree(const char* root, input_tree& tree);

// Whether the file `path` holds a recording, told by its content as every
// mode tells it: a sound, a dump, or a tape with a good block. A file that
// cannot be opened or read is taken for one, so that its conversion says
// why it fails.
bool holds_recording(const char* path);
