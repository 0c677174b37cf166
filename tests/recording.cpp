/*
 * Builds, in memory, tokenised Nascom BASIC programs and the byte streams of their cassette
 * recordings, as known input for tests. Text lines pass through tokenise and basic_program into an
 * image whose links are absolute addresses; make_recording then puts filler variables ahead of
 * that image, and record_memory wraps the whole in a prefix, a run of nulls and checksummed
 * blocks. offset_of and expected_payload depend on the same block layout, so a change to
 * monitor_blocks, the prefix or the leader has to be carried into them. nas_dump takes the other
 * route and writes memory as lines of hexadecimal text. No mutable state is shared, so the same
 * arguments give the same bytes.
 */
#include "recording.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace recording {
namespace {

// Nascom BASIC's keyword tokens, longest spelling first where one keyword
// begins another.
struct keyword {
    const char* text;
    std::uint8_t token;
};
// The order matters, since tokenise takes the first entry that matches. Each token is 0x80 or
// above, which keeps it apart from the plain ASCII characters copied around it.
constexpr keyword keywords[] = {
    {"END", 0x80},    {"FOR", 0x81},   {"NEXT", 0x82},   {"DATA", 0x83},  {"INPUT", 0x84},
    {"DIM", 0x85},    {"READ", 0x86},  {"LET", 0x87},    {"GOTO", 0x88},  {"RUN", 0x89},
    {"IF", 0x8A},     {"RESTORE", 0x8B}, {"GOSUB", 0x8C}, {"RETURN", 0x8D}, {"REM", 0x8E},
    {"STOP", 0x8F},   {"OUT", 0x90},   {"ON", 0x91},     {"POKE", 0x95},  {"CLS", 0x99},
    {"PRINT", 0x9E},  {"TAB(", 0xA5},  {"TO", 0xA6},     {"SPC(", 0xA8},  {"THEN", 0xA9},
    {"NOT", 0xAA},    {"STEP", 0xAB},  {"+", 0xAC},      {"-", 0xAD},     {"*", 0xAE},
    {"/", 0xAF},      {"^", 0xB0},     {"AND", 0xB1},    {"OR", 0xB2},    {">", 0xB3},
    {"=", 0xB4},      {"<", 0xB5},     {"INT", 0xB7},    {"ABS", 0xB8},   {"RND", 0xBE},
    {"PEEK", 0xC5},   {"LEN", 0xC8},   {"STR$", 0xC9},   {"CHR$", 0xCC},
};

// Appends the tokenised text to out without the closing zero, which the caller adds. Keywords are
// matched at each position outside quotes, with no regard to word boundaries, so IFN$ becomes the
// IF token followed by N$. Spaces are kept, and a quote left open makes the rest of the line
// literal.
void tokenise(const std::string& text, bytes& out) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"')
            quoted = !quoted;
        if (!quoted) {
            const keyword* match = nullptr;
            for (const keyword& k : keywords) {
                // compare stops at the end of the text, so a keyword cut short there simply fails
                // to match.
                if (text.compare(i, std::strlen(k.text), k.text) == 0) {
                    match = &k;
                    break;
                }
            }
            if (match != nullptr) {
                out.push_back(match->token);
                i += std::strlen(match->text);
                if (match->token == 0x8E) {  // REM: the rest of the line is text
                    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(i), text.end());
                    return;
                }
                continue;
            }
        }
        out.push_back(static_cast<std::uint8_t>(text[i]));
        ++i;
    }
}

// Stores the low byte first. Both bytes must already exist in out, which is why callers resize
// before they call.
void put_word(bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The sum is kept modulo 256: 0xFF and 0x02 give 0x01.
std::uint8_t sum_of(const std::uint8_t* first, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += first[i];
    return static_cast<std::uint8_t>(sum);
}

// Besides its data a block takes 5 sync bytes, 5 header bytes, a checksum and the trailing nulls,
// 21 in all. offset_of holds that total as a plain number, so it does not follow a change to
// trailer_nulls.
constexpr std::size_t block_data_bytes = 256;
constexpr std::size_t trailer_nulls = 10;

}  // namespace

// The image is a zero byte, then for each line a link, a number, the tokens and a zero, then a
// zero link as the end mark. One line holding CLS therefore takes 1 + 4 + 1 + 1 + 2 = 9 bytes.
bytes basic_program(const std::vector<basic_line>& lines) {
    bytes image{0x00};
    for (const basic_line& line : lines) {
        const std::size_t start = image.size();
        image.resize(start + 4);
        put_word(image, start + 2, line.first);
        tokenise(line.second, image);
        image.push_back(0x00);
        // The link can be filled in only now, when the line is complete: the image's size is then
        // the index at which the next line, or the closing link, begins.
        put_word(image, start, static_cast<std::uint16_t>(program_address + image.size()));
    }
    image.push_back(0x00);
    image.push_back(0x00);
    return image;
}

// Lays lines out as basic_program does but copies their bytes untouched, so a test can supply
// tokens, or byte values that no source text would yield.
bytes raw_program(const std::vector<std::pair<std::uint16_t, bytes>>& lines) {
    bytes image{0x00};
    for (const auto& line : lines) {
        const std::size_t start = image.size();
        image.resize(start + 4);
        put_word(image, start + 2, line.first);
        image.insert(image.end(), line.second.begin(), line.second.end());
        image.push_back(0x00);
        put_word(image, start, static_cast<std::uint16_t>(program_address + image.size()));
    }
    image.push_back(0x00);
    image.push_back(0x00);
    return image;
}

// The result has exactly the size asked for. Lines of up to 80 bytes are cut from what is left,
// and each text is chosen to tokenise to the exact length needed; a size of 8 gives a single line
// with no text.
bytes program_of_size(std::size_t size) {
    // A line takes 5 bytes (link, number, closing zero) besides its tokens.
    constexpr std::size_t line_overhead = 5;
    constexpr std::size_t longest_line = 80;
    if (size < 3 + line_overhead)
        throw std::invalid_argument("a program of one line has at least 8 bytes");
    std::vector<basic_line> lines;
    std::size_t left = size - 3;  // the leading zero and the closing link
    for (std::uint16_t number = 10; left > 0; number = static_cast<std::uint16_t>(number + 10)) {
        std::size_t length = std::min(left, longest_line);
        // A remainder of 1 to 4 bytes could not hold a line. With 82 left, a line of 80 would
        // strand 2, so this one takes 77 and the last takes 5.
        if (left - length > 0 && left - length < line_overhead)
            length = left - line_overhead;  // leave room for one more line
        const std::size_t tokens = length - line_overhead;
        std::string text;
        // PRINT shrinks to one byte, so the longer form is that token, two quotes and tokens - 3
        // letters. The quotes also stop the letters from being tokenised.
        if (tokens == 1)
            text = "PRINT";
        else if (tokens == 2)
            text = "PRINT;";
        else if (tokens >= 3) {
            text = "PRINT\"";
            for (std::size_t i = 0; i + 3 < tokens; ++i)
                text += static_cast<char>('A' + (number / 10 + i) % 26);
            text += '"';
        }
        lines.emplace_back(number, text);
        left -= length;
    }
    return basic_program(lines);
}

// line_bytes counts the whole line, overhead included, so the result is 3 + count * line_bytes
// bytes long.
bytes program_of_lines(std::size_t count, std::size_t line_bytes) {
    constexpr std::size_t line_overhead = 5;
    if (line_bytes < line_overhead + 1)
        throw std::invalid_argument("a line has at least 6 bytes");
    std::vector<std::pair<std::uint16_t, bytes>> lines;
    for (std::size_t i = 0; i < count; ++i) {
        bytes text(line_bytes - line_overhead);
        text[0] = 0x9E;  // PRINT
        for (std::size_t j = 1; j < text.size(); ++j)
            text[j] = static_cast<std::uint8_t>('A' + (i + j) % 26);
        lines.emplace_back(static_cast<std::uint16_t>(10 * (i + 1)), text);
    }
    return raw_program(lines);
}

bytes real_shaped_program() {
    static const char* const texts[] = {
        "REM ** A GAME OF MOVES **",
        "REM",
        "CLS:T$=\"A GAME OF MOVES ON A BOARD\"",
        "FOR I=1TO LEN(T$)",
        "POKE 3030+I,ASC(MID$(T$,I,1)):NEXT",
        "N$=\"\":INPUT\"Your name, please \";N$",
        "IFN$=\"\"GOTO60",
        "PRINT\"Give each move as three digits,\"",
        "A=0:C=0:D=0:E=0:G=0:N=0:T=0",
        "DIMM(63,6),N(75),E(18),D(63),W(63)",
        "FORA=0TO15:READQ(A):NEXT",
        "R=E*4+C",
        "IFE<>0THENPRINT\"  \";",
        "PRINT B$(G(R));B$(G(R+16));",
        "NEXT:PRINT:NEXT",
        "DATA 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15",
        "DATA 16,17,18,19,20,21,22,23,24,25,26,27,28",
        "DATA   1,  1,1.5,  1,  1,  1,  1",
        "GOSUB 1000:IF F=0 THEN 400",
        "RETURN",
    };
    constexpr std::size_t target = 5274;  // as a real program of some 200 lines
    std::vector<basic_line> lines;
    std::size_t size = 3;
    // Repeats the texts until the size is within 40 bytes of the target or past it; the END line
    // then adds 6 more. The total lands near the target, not on it.
    for (std::size_t i = 0; size < target - 40; ++i) {
        const basic_line line(static_cast<std::uint16_t>(10 * (i + 1)), texts[i % (sizeof texts / sizeof texts[0])]);
        // Measures the line by building a program of it alone and taking off the 3 bytes that
        // every program has once.
        size += basic_program({line}).size() - 3;
        lines.push_back(line);
    }
    lines.emplace_back(static_cast<std::uint16_t>(10 * (lines.size() + 1)), "END");
    return basic_program(lines);
}

bytes sample_program() {
    return basic_program({
        {10, "REM SAMPLE RECORDING FOR CAS-TO-TAP"},
        {20, "CLS"},
        {30, "PRINT \"A TABLE OF SQUARES AND CUBES\""},
        {40, "PRINT"},
        {50, "FOR N=1 TO 12"},
        {60, "PRINT N;TAB(8);N*N;TAB(16);N*N*N"},
        {70, "NEXT N"},
        {80, "PRINT"},
        {90, "INPUT \"ANOTHER NUMBER\";N"},
        {100, "IF N<1 THEN END"},
        {110, "PRINT N;\" SQUARED IS \";N*N;\" AND CUBED IS \";N*N*N"},
        {120, "GOTO 90"},
        {130, "REM THIS SAMPLE FILLS MORE THAN ONE CASSETTE BLOCK, SO ITS"},
        {140, "REM CONVERSION SHOWS THE GAPS BETWEEN BLOCKS BEING DROPPED."},
        {150, "REM ITS 35 BYTES OF BASIC VARIABLES ARE RECORDED AHEAD OF IT."},
    });
}

bytes basic_variables(const bytes& program) {
    // Filler for the workspace BASIC records, with the pointers to the end
    // of the program (start of variables, arrays and free space) in place.
    bytes variables(variable_bytes);
    for (std::size_t i = 0; i < variables.size(); ++i)
        variables[i] = static_cast<std::uint8_t>(0x1A + 7 * i);
    // The first address after the program's closing link. It depends on the program's size, so
    // variables made for one program do not suit another of a different length.
    const auto end = static_cast<std::uint16_t>(program_address + program.size());
    put_word(variables, 0, end);
    put_word(variables, 2, end);
    put_word(variables, 4, end);
    return variables;
}

bytes memory_of(const bytes& program) {
    bytes memory = basic_variables(program);
    memory.insert(memory.end(), program.begin(), program.end());
    return memory;
}

bytes make_recording(const bytes& program, char name) {
    return record_memory(memory_of(program), name);
}

// Gives the position in a recording of the byte loaded at this address, which must not lie below
// load_address. The first data byte follows 4 prefix, 256 leader, 5 sync and 5 header bytes, hence
// 270; index 256 opens the second block, at 270 + 256 + 21 = 547.
std::size_t offset_of(std::uint32_t address) {
    const std::size_t index = address - load_address;
    return 270 + index + 21 * (index / block_data_bytes);
}

bytes record_memory(const bytes& memory, char name) {
    return joined({csave_prefix(name), leader_nulls(), monitor_blocks(memory, load_address)});
}

// Cuts memory into blocks of 256 bytes, the last one possibly shorter; empty memory gives no
// blocks. For 300 bytes at 0x1000 the headers are 00 10 00 01 11 and 00 11 2C 00 3D.
bytes monitor_blocks(const bytes& memory, std::uint16_t address) {
    bytes out;
    const std::size_t blocks = (memory.size() + block_data_bytes - 1) / block_data_bytes;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * block_data_bytes;
        const std::size_t count = std::min(block_data_bytes, memory.size() - first);
        const std::uint8_t sync[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF};
        out.insert(out.end(), std::begin(sync), std::end(sync));
        const auto at = static_cast<std::uint16_t>(address + first);
        std::uint8_t header[5] = {
            static_cast<std::uint8_t>(at & 0xFF), static_cast<std::uint8_t>(at >> 8),
            static_cast<std::uint8_t>(count & 0xFF),   // 0 stands for 256
            static_cast<std::uint8_t>(blocks - 1 - b),  // counts down to 0
            0};
        // Covers only the four header bytes before it; the data has its own checksum after it.
        header[4] = sum_of(header, 4);
        out.insert(out.end(), std::begin(header), std::end(header));
        out.insert(out.end(), memory.begin() + static_cast<std::ptrdiff_t>(first),
                   memory.begin() + static_cast<std::ptrdiff_t>(first + count));
        out.push_back(sum_of(memory.data() + first, count));
        out.resize(out.size() + trailer_nulls, 0x00);
    }
    return out;
}

bytes leader_nulls() { return bytes(256, 0x00); }

bytes csave_prefix(char name) { return {0xD3, 0xD3, 0xD3, static_cast<std::uint8_t>(name)}; }

bytes joined(const std::vector<bytes>& parts) {
    bytes out;
    for (const bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The program, followed by what comes after the data in the last block, as if that block were read
// as a full 256 bytes.
bytes expected_payload(const bytes& program) {
    const bytes recorded = make_recording(program);
    const std::size_t memory_bytes = variable_bytes + program.size();
    // Taking 1 off before the remainder and adding it back makes a full last block count as 256
    // instead of 0.
    const std::size_t last_count = (memory_bytes - 1) % block_data_bytes + 1;
    // With 250 data bytes in the last block, 6 more fit: the checksum and five nulls. A full block
    // leaves room for none.
    const std::size_t trailer_kept = std::min<std::size_t>(1 + trailer_nulls, block_data_bytes - last_count);
    bytes expected = program;
    const std::size_t trailer_at = recorded.size() - (1 + trailer_nulls);
    expected.insert(expected.end(), recorded.begin() + static_cast<std::ptrdiff_t>(trailer_at),
                    recorded.begin() + static_cast<std::ptrdiff_t>(trailer_at + trailer_kept));
    return expected;
}

// Each row is an address, eight bytes and a checksum over both: 01 02 at 0x1000 gives 1000 01 02
// 00 00 00 00 00 00 13. A short last row is padded with zeros.
bytes nas_dump(const bytes& memory, unsigned address, const std::string& command, const std::string& line_end,
               int spoilt) {
    std::string out = command + line_end;
    char field[16];
    for (std::size_t at = 0; at < memory.size(); at += 8) {
        const unsigned line_address = (address + at) & 0xFFFF;
        std::snprintf(field, sizeof field, "%04X", line_address);
        out += field;
        unsigned sum = (line_address & 0xFF) + (line_address >> 8);
        for (std::size_t i = at; i < at + 8; ++i) {
            const std::uint8_t b = i < memory.size() ? memory[i] : 0;
            std::snprintf(field, sizeof field, " %02X", b);
            out += field;
            sum += b;
        }
        if (static_cast<int>(at / 8) + 2 == spoilt)
            ++sum;
        std::snprintf(field, sizeof field, " %02X", sum & 0xFF);
        out += field;
        out += line_end;
    }
    out += "." + line_end;
    return bytes(out.begin(), out.end());
}

}  // namespace recording
