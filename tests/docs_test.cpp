// The options and messages are named in three places: --help, the manual
// page and the README. Each names the same ones, in the same order, so
// that none is left out of one of them when it is added to another.
#include "run.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string program = CAS_TO_TAP;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether `word` is an option's name: `--`, `-x`, or `--long-name`.
bool is_option(const std::string& word) {
    if (word == "--")
        return true;
    if (word.size() < 2 || word[0] != '-')
        return false;
    const std::size_t letters = word[1] == '-' ? 2 : 1;
    if (word.size() == letters || (letters == 1 && word.size() != 2))
        return false;
    for (std::size_t i = letters; i < word.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(word[i])) && word[i] != '-')
            return false;
    return true;
}

// The options --help lists: the lines that begin with two spaces and a
// dash, each option named up to the text that says what it does.
std::vector<std::string> help_options() {
    std::vector<std::string> options;
    for (const std::string& line : lines_of(run(program, {program, "--help"}).out)) {
        if (line.rfind("  -", 0) != 0)
            continue;
        std::istringstream words(line.substr(0, line.find("  ", 2)));
        for (std::string word; words >> word;) {
            if (!word.empty() && word.back() == ',')
                word.pop_back();
            if (is_option(word))
                options.push_back(word);
        }
    }
    return options;
}

// The tags of one section of the manual page's source: the line after
// each .TP, with roff's escapes read.
std::vector<std::string> manual_tags(const std::string& section) {
    std::vector<std::string> tags;
    bool inside = false;
    bool tag_next = false;
    for (std::string line : lines_of(file_text(MAN_PAGE))) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + section;
            continue;
        }
        if (!inside)
            continue;
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (!tag_next)
            continue;
        tag_next = false;
        for (const auto& [escape, plain] : std::vector<std::pair<std::string, std::string>>{
                 {"\\-", "-"}, {"\\(aq", "'"}, {"\\fI", ""}, {"\\fP", ""}, {"\\fB", ""}, {"\"", ""}})
            for (std::size_t at; (at = line.find(escape)) != std::string::npos;)
                line.replace(at, escape.size(), plain);
        tags.push_back(line.substr(line.find(' ') + 1));
    }
    return tags;
}

std::vector<std::string> manual_options() {
    std::vector<std::string> options;
    for (const std::string& tag : manual_tags("OPTIONS")) {
        std::istringstream words(tag);
        for (std::string word; words >> word;) {
            if (!word.empty() && word.back() == ',')
                word.pop_back();
            if (is_option(word))
                options.push_back(word);
        }
    }
    return options;
}

// The items of one section of the README: its bullet lines, and what each
// names in backquotes first (the options: every name before the colon).
std::vector<std::string> readme_items(const std::string& section, bool options) {
    std::vector<std::string> items;
    bool inside = false;
    for (const std::string& line : lines_of(file_text(README))) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## " + section;
            continue;
        }
        if (!inside || line.rfind("- `", 0) != 0)
            continue;
        const std::string named = options ? line.substr(0, line.find(": ")) : line.substr(0, line.find('`', 3) + 1);
        for (std::size_t at = named.find('`'); at != std::string::npos; at = named.find('`', named.find('`', at + 1) + 1)) {
            const std::size_t end = named.find('`', at + 1);
            if (end == std::string::npos)
                break;
            std::string quoted = named.substr(at + 1, end - at - 1);
            if (options) {
                quoted = quoted.substr(0, quoted.find_first_of(" ="));
                if (is_option(quoted))
                    items.push_back(quoted);
            } else {
                items.push_back(quoted);
            }
        }
    }
    return items;
}

TEST(Docs, HelpManualAndReadmeNameTheSameOptionsInOneOrder) {
    const std::vector<std::string> help = help_options();
    // Each option the program takes, short and long.
    EXPECT_EQ(help, (std::vector<std::string>{"--scan", "--header", "--name", "-f", "--force", "-d", "--directory",
                                              "--check", "-q", "--quiet", "--list", "--decode", "--labels", "--", "-h", "--help",
                                              "-V", "--version"}));
    EXPECT_EQ(manual_options(), help);
    EXPECT_EQ(readme_items("Options", true), help);
}

TEST(Docs, ManualAndReadmeNameTheSameMessages) {
    const std::vector<std::string> manual = manual_tags("DIAGNOSTICS");
    EXPECT_EQ(manual.size(), 16u);
    EXPECT_EQ(readme_items("Messages", false), manual);
}

}  // namespace
