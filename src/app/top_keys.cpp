/*
 * Folds curses key codes and plain characters into one TopKey each and keeps no state, so several
 * keys can share a meaning.
 */
#include "top_keys.h"

#include <curses.h>

namespace vemo {

namespace {

const int CONTROL_C = 3;
const int ESCAPE = 27;

}  // namespace

TopKey topKey(int key) {
    switch (key) {
    case 'q':
    case 'Q':
    // Comes as a character only where the terminal's modes do not turn it into SIGINT.
    case CONTROL_C:
        return TopKey::Quit;
    case 'p':
    case ' ':
        return TopKey::Pause;
    case 's':
        return TopKey::Sort;
    case KEY_UP:
    case 'k':
        return TopKey::Up;
    case KEY_DOWN:
    case 'j':
        return TopKey::Down;
    case KEY_PPAGE:
        return TopKey::PageUp;
    case KEY_NPAGE:
        return TopKey::PageDown;
    case KEY_HOME:
    case 'g':
        return TopKey::Home;
    case KEY_END:
    case 'G':
        return TopKey::End;
    case KEY_ENTER:
    case '\n':
    case '\r':
        return TopKey::Open;
    case ESCAPE:
    case KEY_BACKSPACE:
    case KEY_LEFT:
        return TopKey::Back;
    case '/':
        return TopKey::Search;
    case '?':
    case 'h':
        return TopKey::Help;
    // Not a key press: curses queues this code after its own SIGWINCH handler has run.
    case KEY_RESIZE:
        return TopKey::Resize;
    default:
        return TopKey::None;
    }
}

}  // namespace vemo
