// --list: the BASIC programs a recording holds, read as --scan reads it,
// printed as the ROM's LIST prints them.
#pragma once

// Lists recording `name`. The exit status: 0 where a BASIC program was
// listed.
int list_recording(const char* name);
