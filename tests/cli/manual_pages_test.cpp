// Each program's manual page lists the options its --help lists, no more
// and no fewer; the README names every one of them.
#include <cctype>
#include <fstream>
#include <map>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

typedef std::set<std::string> Options;

// The words of text that begin with '-' or '+', cut at quotes, commas and
// spaces.
void addOptionWords(const std::string& text, Options* options) {
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '"' || c == ',' || c == '\t') {
            if (word.size() > 1 && (word[0] == '-' || word[0] == '+'))
                options->insert(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
}

// The options of a --help text: the lines that begin with blanks and a '-'
// or '+',
// up to the two blanks before the option's meaning.
Options helpOptions(const std::string& help) {
    Options options;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == 0 || start == std::string::npos || (line[start] != '-' && line[start] != '+'))
            continue;
        addOptionWords(line.substr(start, line.find("  ", start) - start), &options);
    }
    return options;
}

// The text of a roff line without its macro, escaped hyphens and fonts.
std::string plainRoff(const std::string& line) {
    std::string text = line.substr(line[0] == '.' ? line.find(' ') + 1 : 0);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\-") == 0) {
            plain.push_back('-');
            ++i;
        } else if (text.compare(i, 2, "\\f") == 0) {
            i += 2;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// The options of a manual page: the tag lines (after .TP) of its OPTIONS
// section.
Options manualOptions(const std::string& page) {
    Options options;
    std::ifstream in(page);
    bool inOptions = false;
    bool tag = false;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, ".SH ") == 0)
            inOptions = line == ".SH OPTIONS";
        else if (inOptions && tag)
            addOptionWords(plainRoff(line), &options);
        tag = inOptions && line == ".TP";
    }
    return options;
}

std::string listed(const Options& options) {
    std::string text;
    for (const std::string& o : options)
        text += o + " ";
    return text;
}

TEST(ManualPages, ListTheOptionsOfHelp) {
    const struct {
        std::string program;
        std::string page;
    } programs[] = {{VEMO_PROGRAM, "vemo.1"},
                    {VEMO_REPLAY, "vemo-replay.1"},
                    {VEMO_CAPTURE, "vemo-capture.1"}};
    for (const auto& p : programs) {
        fixture::Outcome help = fixture::runProgram(p.program, {"--help"}, "/dev/null");
        ASSERT_EQ(help.status, 0) << p.program;
        Options manual = manualOptions(VEMO_MAN_DIR "/" + p.page);
#ifndef VEMO_TOP
        // Nor --top where it leaves curses out.
        manual.erase("--top");
        manual.erase("--interval");
#endif
        ASSERT_GE(manual.size(), 3u) << p.page << ": no OPTIONS section read";
        EXPECT_EQ(listed(manual), listed(helpOptions(help.out))) << p.page;
    }
}

// Whether text names option as a word of its own: not as a part of a
// longer option (-d in --deleted, --pid in --pids).
bool namesOption(const std::string& text, const std::string& option) {
    auto partOfAWord = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    };
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        if ((at == 0 || !partOfAWord(text[at - 1])) && (end == text.size() || !partOfAWord(text[end])))
            return true;
    }
    return false;
}

TEST(Readme, NamesEveryOptionOfHelp) {
    std::ifstream in(VEMO_README);
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(readme.empty());
    for (const char* program : {VEMO_PROGRAM, VEMO_REPLAY, VEMO_CAPTURE}) {
        fixture::Outcome help = fixture::runProgram(program, {"--help"}, "/dev/null");
        ASSERT_EQ(help.status, 0) << program;
        for (const std::string& option : helpOptions(help.out))
            EXPECT_TRUE(namesOption(readme, option)) << program << " " << option;
    }
}

// --help is made from the table the command line is read by: each program
// takes every long option its help lists, and refuses the others'.
TEST(Help, TakesWhatItListsAndNothingElse) {
    const char* const programs[] = {VEMO_PROGRAM, VEMO_REPLAY, VEMO_CAPTURE};
    std::map<std::string, Options> listed;
    Options every;
    for (const char* program : programs) {
        fixture::Outcome help = fixture::runProgram(program, {"--help"}, "/dev/null");
        ASSERT_EQ(help.status, 0) << program;
        for (const std::string& word : helpOptions(help.out)) {
            const std::string option = word.substr(0, word.find_first_of("=["));
            if (option.rfind("--", 0) == 0 && option.size() > 2) {
                listed[program].insert(option);
                every.insert(option);
            }
        }
    }
    for (const char* program : programs) {
        const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
        for (const std::string& option : every) {
            SCOPED_TRACE(name + " " + option);
            // A last word that is no option ends the run before it does anything.
            fixture::Outcome run =
                fixture::runProgram(program, {option, "--no-such-option"}, "/dev/null");
            const std::string unknown = "unknown option '" + option + "'";
            if (listed[program].count(option))
                EXPECT_EQ(run.err.find(unknown), std::string::npos) << run.err;
            else
                EXPECT_EQ(run.err, name + ": " + unknown + " (see " + name + " --help)\n");
        }
    }
}

}  // namespace
