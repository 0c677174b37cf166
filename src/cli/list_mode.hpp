// --list: the BASIC programs a recording holds, read as --scan reads it,
// printed as the ROM's LIST prints them.
#pragma once

// Lists recording `name`. The exit status: 0 where a BASIC program was
// listed.
int list_recording(const char* name);

// Lists each of `count` recordings; of more than one, each after a line
// `==> NAME <==` (and a blank line between), as head(1) heads files. The
// exit status: 0 where every one listed a program.
int list_recordings(char* names[], int count);
