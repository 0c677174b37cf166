// Files as the end-to-end tests make and read them, and the TAP that a
// recording must convert to, told straight from the offset rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using file_bytes = std::vector<std::uint8_t>;

file_bytes read_file(const std::filesystem::path& path);

// Writes `content`, and fails the test if it cannot.
void write_file(const std::filesystem::path& path, const file_bytes& content);

// The TAP file holding one data block of `data`.
file_bytes tap_block(const file_bytes& data);

// The bytes of `recording` that the converter copies: from offset 305 on,
// less the 21 bytes that start at 526 and every 277 bytes after.
file_bytes payload_by_offset(const file_bytes& recording);

// What an independent TAP reader, tzxlist, says of the file, or
// "tzxlist is not installed".
std::string tzxlist(const std::filesystem::path& tap);

// The usage the program prints, invoked as `program`.
std::string usage_of(const std::string& program);

// The names in a folder, sorted: to see that nothing was left or lost there.
std::vector<std::string> names_in(const std::filesystem::path& folder);
