#include "text_columns.h"

#include <cstddef>
#include <vector>

namespace vemo {

namespace {

// Characters in bytes: every byte that does not continue a UTF-8 sequence.
std::size_t widthOf(const std::string& text, std::size_t begin, std::size_t end) {
    std::size_t width = 0;
    for (std::size_t i = begin; i < end; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++width;
    return width;
}

struct Line {
    std::size_t begin, end;  // its bytes, without the newline
    std::size_t level;       // its leading tabs
    std::size_t table;       // the blank lines before it
    bool newline;
};

// Calls visit(cell, begin, end) for each tab-separated cell after the
// leading tabs.
template <typename Visit>
void forEachCell(const std::string& text, const Line& line, Visit visit) {
    std::size_t cell = 0;
    std::size_t at = line.begin + line.level;
    for (;;) {
        std::size_t tab = text.find('\t', at);
        if (tab == std::string::npos || tab >= line.end) {
            visit(cell, at, line.end, true);
            return;
        }
        visit(cell++, at, tab, false);
        at = tab + 1;
    }
}

}  // namespace

std::string alignColumns(const std::string& text) {
    std::vector<Line> lines;
    std::size_t tables = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t newline = text.find('\n', at);
        Line line{at, newline == std::string::npos ? text.size() : newline, 0, tables,
                  newline != std::string::npos};
        while (line.begin + line.level < line.end && text[line.begin + line.level] == '\t')
            ++line.level;
        lines.push_back(line);
        // A blank line ends a table: the next has columns of its own.
        if (line.begin == line.end)
            ++tables;
        at = line.end + 1;
    }
    // By table and level, the width of each column but the last of its
    // lines.
    std::vector<std::vector<std::vector<std::size_t>>> widths(tables + 1);
    auto widthsOf = [&](const Line& line) -> std::vector<std::size_t>& {
        std::vector<std::vector<std::size_t>>& table = widths[line.table];
        if (table.size() <= line.level)
            table.resize(line.level + 1);
        return table[line.level];
    };
    for (const Line& line : lines) {
        std::vector<std::size_t>& level = widthsOf(line);
        forEachCell(text, line, [&](std::size_t cell, std::size_t begin, std::size_t end, bool last) {
            if (last)
                return;
            if (level.size() <= cell)
                level.resize(cell + 1, 0);
            std::size_t width = widthOf(text, begin, end);
            if (width > level[cell])
                level[cell] = width;
        });
    }
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const Line& line : lines) {
        out.append(2 * line.level, ' ');
        const std::vector<std::size_t>& level = widthsOf(line);
        forEachCell(text, line, [&](std::size_t cell, std::size_t begin, std::size_t end, bool last) {
            out.append(text, begin, end - begin);
            if (!last)
                out.append(level[cell] - widthOf(text, begin, end) + 2, ' ');
        });
        if (line.newline)
            out.push_back('\n');
    }
    return out;
}

}  // namespace vemo
