/*
 * Draws the whole screen anew on each call, from the view and the state beside it, into the curses
 * buffer; refresh then sends the terminal what changed. The title takes the first line, one of
 * three pages the middle, and the prompt, a message or key hints the last, with the help box laid
 * over them. The pages build their rows as text and pass them to line, which cuts them at the
 * edge. Only the choice of colour is kept between calls, and startTopColours, called once curses
 * is up, makes it.
 */
#include "top_screen.h"

#include <curses.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "display_width.h"
#include "linux_lines.h"

namespace vemo {

namespace {

const short TITLE = 1;
const short GREW = 2;
const short WARNING = 3;
bool coloured = false;

// Without colour, reverse and bold carry the same distinctions.
attr_t titleLook() { return coloured ? COLOR_PAIR(TITLE) : A_REVERSE; }
attr_t grewLook() { return coloured ? COLOR_PAIR(GREW) | A_BOLD : A_BOLD; }
attr_t warningLook() { return coloured ? COLOR_PAIR(WARNING) | A_BOLD : A_BOLD | A_REVERSE; }

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    // Longer results are cut at 511 bytes. processLine and fileLine add the command or path after
    // formatting, so that these stay whole until line cuts them to the screen.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// 3 gives +3, -2 gives -2, and 0 has no sign.
std::string signedCount(std::int64_t n) {
    return n > 0 ? printed("+%" PRId64, n) : printed("%" PRId64, n);
}

// The time of day in the local time zone.
std::string clockText(double at) {
    time_t seconds = time_t(at);
    tm local;
    localtime_r(&seconds, &local);
    char text[16];
    strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string cut(const std::string& text, std::size_t width) {
    return fittedToColumns(text, width);
}

// A line from column 0, cut at the screen's edge; look over all of it.
void line(int y, const std::string& text, attr_t look = A_NORMAL, bool whole = false) {
    // Rows off the screen are dropped here, so callers need not check for a short terminal.
    if (y < 0 || y >= LINES)
        return;
    const std::size_t width = std::size_t(COLS > 0 ? COLS : 0);
    const std::string shown = fittedToColumns(text, width, whole);
    attron(look);
    mvaddnstr(y, 0, shown.c_str(), int(shown.size()));
    attroff(look);
}

// The word for the way comes first, as such a holding is not shown by number; NONE, an unknown
// descriptor, gives a question mark.
std::string fdText(const TopFile& file) {
    if (file.byWay)
        return holdingWord(file.way);
    return file.fd == NONE ? "?" : printed("%" PRIu32, file.fd);
}

std::string fromText(const TopFile& file) {
    return file.from == NONE ? "-" : printed("%" PRIu32, file.from);
}

std::string processLine(const TopRow& row) {
    // The user is cut first because %-9s pads but never shortens: a longer name would push the
    // later columns out of line with the heading.
    return printed("%7" PRIu32 " %-9s %6" PRIu32 " %7s %6s  ", row.pid, cut(row.user, 9).c_str(),
                   row.count, signedCount(row.grewWindow).c_str(),
                   signedCount(row.grewInterval).c_str()) +
           row.command;
}

std::string fileLine(const TopFile& file) {
    return printed("  %5s %7s %-7s ", fdText(file).c_str(), fromText(file).c_str(),
                   cut(file.type, 7).c_str()) +
           file.path;
}

// The lines of a page from first, as many as fit between the top two and
// the bottom one.
struct Body {
    int top = 2;
    // On 24 lines that is 21 rows, 2 to 22; a terminal too short for any gives 0.
    int rows() const { return std::max(0, LINES - 1 - top); }
};

void drawProcesses(const TopView& view) {
    line(1, "    PID USER         FDS   +VIEW  +LAST  COMMAND", A_BOLD, true);
    Body body;
    const std::vector<TopRow>& rows = view.rows();
    const std::size_t fit = std::size_t(body.rows());
    if (fit == 0)
        return;
    const std::size_t selected = view.selected();
    // No scroll position is kept: it follows from the selection, counted from 0. With 21 rows,
    // selecting 20 still starts at 0, while 25 starts at 5 and stands on the last row.
    const std::size_t first = selected >= fit ? selected - fit + 1 : 0;
    for (std::size_t i = first; i < rows.size() && i < first + fit; ++i) {
        const int y = body.top + int(i - first);
        const TopRow& row = rows[i];
        // The selected row keeps one look across its width, so its growth is not picked out.
        if (i == selected) {
            line(y, processLine(row), A_REVERSE, true);
            continue;
        }
        line(y, processLine(row));
        if (row.grewWindow > 0 || row.grewInterval > 0) {
            attron(grewLook());
            // Written again over the same text in the other look. Column 25 is 7 + 1 + 9 + 1 + 6 +
            // 1, the widths before it in processLine; the two must change together.
            mvaddstr(y, 25, printed("%7s %6s", signedCount(row.grewWindow).c_str(),
                                    signedCount(row.grewInterval).c_str()).c_str());
            attroff(grewLook());
        }
    }
}

void drawLines(const std::vector<std::pair<std::string, attr_t>>& shown, std::size_t scroll, int top) {
    const int fit = std::max(0, LINES - 1 - top);
    // Scrolling past the end leaves the last line in sight: 50 over 10 lines starts at 9. The test
    // for empty keeps size() - 1 from wrapping round.
    const std::size_t first = std::min(scroll, shown.empty() ? 0 : shown.size() - 1);
    for (std::size_t i = first; i < shown.size() && int(i - first) < fit; ++i)
        line(top + int(i - first), shown[i].first, shown[i].second);
}

void drawHoldings(const TopView& view) {
    // Null once the process is gone from the view's rows; its pid and holdings then come from the
    // view itself.
    const TopRow* row = view.opened();
    if (row)
        line(1, printed("PID %" PRIu32 "  %s  %s  %" PRIu32 " open, %s since the view began",
                        row->pid, row->user.c_str(), row->command.c_str(), row->count,
                        signedCount(row->grewWindow).c_str()),
             A_BOLD);
    else
        line(1, printed("PID %" PRIu32 " has ended: what it held last", view.openedPid()),
             warningLook());
    std::vector<std::pair<std::string, attr_t>> shown;
    // Part of the scrolled lines, so the heading moves off with them, unlike that of the process
    // list.
    shown.emplace_back("     FD    FROM TYPE    PATH", A_BOLD);
    for (const TopFile& file : view.holdings())
        shown.emplace_back(fileLine(file), A_NORMAL);
    shown.emplace_back("", A_NORMAL);
    shown.emplace_back(view.openedChanges().empty()
                           ? "Nothing opened or closed since the view began"
                           : "Opened (+) and closed (-) since the view began:",
                       A_BOLD);
    for (const TopChange& change : view.openedChanges())
        shown.emplace_back(clockText(change.at) + (change.opened ? " +" : " -") + fileLine(change.file),
                           change.opened ? A_NORMAL : A_DIM);
    drawLines(shown, view.firstLine(), 2);
}

// One row for each holding, so a process that holds the file twice can stand here twice.
void drawHolders(const TopView& view) {
    line(1, printed("Holders of %s: %zu", view.searched().c_str(), view.holders().size()), A_BOLD);
    std::vector<std::pair<std::string, attr_t>> shown;
    shown.emplace_back("    PID USER         FD    FROM COMMAND          PATH", A_BOLD);
    for (const TopHolder& holder : view.holders())
        shown.emplace_back(printed("%7" PRIu32 " %-9s %5s %7s %-16s ", holder.pid,
                                   cut(holder.user, 9).c_str(), fdText(holder.file).c_str(),
                                   fromText(holder.file).c_str(), cut(holder.command, 16).c_str()) +
                               holder.file.path,
                           A_NORMAL);
    if (view.holders().empty())
        shown.emplace_back("Nothing holds it", A_NORMAL);
    drawLines(shown, view.firstLine(), 2);
}

// drawKeys puts two spaces in front and pads or cuts to 46 columns, so an entry has room for 44.
const char* const KEYS[] = {
    "Enter     open the selected process",
    "Escape    back to the process list",
    "/         search a file, -m PATH or a port",
    "s         sort: growth, count, pid, name",
    "p         pause, and go on",
    "j k       move (arrow keys too)",
    "?         these keys",
    "q Ctrl-C  quit",
};

void drawKeys() {
    const int count = int(sizeof KEYS / sizeof *KEYS);
    const int width = 46;
    // Centred, but never over the title: on 24 lines the 8 keys and their two blank rows give (24
    // - 8 - 2) / 2 = 7, so the box takes rows 7 to 16.
    const int top = std::max(1, (LINES - count - 2) / 2);
    const int left = std::max(0, (COLS - width) / 2);
    // The turns -1 and count draw the blank rows above and below the keys.
    for (int i = -1; i <= count; ++i) {
        std::string text = i < 0 || i == count ? "" : KEYS[i];
        text = "  " + text;
        text.resize(std::size_t(width), ' ');
        if (top + i + 1 >= LINES)
            break;
        attron(titleLook());
        mvaddnstr(top + i + 1, left, text.c_str(), std::min(width, COLS - left));
        attroff(titleLook());
    }
}

}  // namespace

// Call after newterm, since has_colors and start_color need a screen.
void startTopColours(bool wanted) {
    coloured = wanted && has_colors() && start_color() == OK;
    if (!coloured)
        return;
    // Allows the -1 below, which stands for the terminal's own background.
    use_default_colors();
    init_pair(TITLE, COLOR_WHITE, COLOR_BLUE);
    init_pair(GREW, COLOR_RED, -1);
    init_pair(WARNING, COLOR_YELLOW, -1);
}

void drawTopScreen(const TopView& view, const TopScreenState& state) {
    // Not clear, which would make the next refresh repaint the whole terminal and flicker.
    erase();
    std::string title = printed("vemo --top  %s  every %gs  by %s  %zu processes", clockText(view.at()).c_str(),
                                state.seconds, topSortName(view.sort()), view.rows().size());
    line(0, title, titleLook(), true);
    // One flag at most: reading hides paused, and paused hides late.
    std::string flags;
    if (state.reading)
        flags = " reading ";
    else if (view.paused())
        flags = " PAUSED ";
    else if (view.late() > 0)
        flags = printed(" LATE %.1fs ", view.late());
    // Laid over the right end of the title, and left out where it would fill the line.
    if (!flags.empty() && int(flags.size()) < COLS) {
        attron(warningLook());
        mvaddstr(0, COLS - int(flags.size()), flags.c_str());
        attroff(warningLook());
    }
    switch (view.page()) {
    case TopPage::Processes: drawProcesses(view); break;
    case TopPage::Holdings: drawHoldings(view); break;
    case TopPage::Holders: drawHolders(view); break;
    }
    if (state.prompting)
        line(LINES - 1, "Search (file, -m PATH, PORT/tcp, :PORT): " + state.typed, A_NORMAL, true);
    else if (!state.message.empty())
        line(LINES - 1, state.message, warningLook(), true);
    else
        line(LINES - 1, view.page() == TopPage::Processes
                            ? "q quit  ? keys  Enter open  / search  s sort  p pause  j/k move"
                            : "Escape back  q quit  ? keys  / search  p pause  j/k scroll",
             titleLook(), true);
    // After the page and the bottom line, so that the box lies on top.
    if (state.help)
        drawKeys();
    // After all drawing, since each call that writes text moves the cursor.
    if (state.prompting) {
        curs_set(1);
        // 41 is the length of the prompt before the typed text and must change with it: 5
        // characters typed put the cursor at column 46, held to the last column of a narrow
        // screen.
        move(LINES - 1, std::min(COLS - 1, int(41 + state.typed.size())));
    } else {
        curs_set(0);
    }
    refresh();
}

}  // namespace vemo
