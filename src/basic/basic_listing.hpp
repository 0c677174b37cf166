// A Nascom BASIC program as the ROM's LIST shows it. The lines are walked
// as the ROM walks them after CLOAD: from 0x10FA, each is its link, its
// number (low byte first), its text and the 00 that ends it; the next line
// starts right after that 00, whatever the link says, and a link of 0000
// ends the program. Lines are shown in the order stored.
//
// Each line: the number in decimal, one space, the text byte by byte:
// 0x80 to 0xCF as the ROM's keywords, everywhere (inside quotes, REM and
// DATA too, as LIST does); 0x20 to 0x7E as themselves, but a backslash
// doubled; every other byte as \xHH.
#pragma once

#include <cstdint>
#include <cstdio>

struct listing_result {
    std::uint32_t lines = 0;
    bool complete = false;         // a 0000 link was reached inside the memory
    std::uint32_t end_address = 0; // just past the last whole line, where it is not
};

// Prints the program in `memory`, the `size` bytes recorded from 0x10D6.
listing_result list_program(std::FILE* out, const std::uint8_t* memory, std::uint32_t size);
