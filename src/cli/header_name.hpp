// The name a Spectrum header gives a recording's program (--header): the
// one --name gives; else the recording's file name without its folders and
// its last extension; from standard input, the output's. In a batch, the
// start that every recording's name shares (up to a separator: - _ . or a
// space) is dropped first, so that an archive's nhp-mbasic-lunar2 and
// nhp-mbasic-life are "lunar2" and "life", not both "nhp-mbasic".
#pragma once

#include "tap/tap_writer.hpp"

#include <cstddef>
#include <vector>

// The part of `path` a header is named by: without folders and without a
// last extension (but a name that is only an extension, as .profile, is
// kept whole).
const char* header_stem(const char* path, std::size_t& length);

// The start shared by the stems of a batch's recordings, gathered one
// stem at a time.
struct shared_start {
    std::vector<char> first;   // the first stem met
    std::size_t common = 0;    // how much of it every stem met begins with
    std::size_t shortest = 0;  // the shortest stem's length
    long stems = 0;
};

void add_stem(shared_start& start, const char* stem, std::size_t length);

// How many bytes to drop from the start of every stem: none for a single
// recording; else the shared start up to its last separator, short of
// the whole of any stem.
std::size_t dropped_bytes(const shared_start& start);

// The 10 bytes of a header's name: `length` bytes at `text`, cut to 10,
// anything but printable ASCII as `?`, padded with spaces.
void fill_header_name(const char* text, std::size_t length, char (&name)[header_name_bytes]);

// The header name of a single conversion: `given` where --name gave one;
// else the input's stem, or the output's where the input is standard
// input; spaces where both are.
void header_name_for(const char* given, const char* input, const char* output, char (&name)[header_name_bytes]);
