// The screen of vemo --top drawn from its view, through curses.
#ifndef VEMO_TOP_SCREEN_H
#define VEMO_TOP_SCREEN_H

#include <string>

#include "top_view.h"

namespace vemo {

// What the screen shows besides the view.
struct TopScreenState {
    double seconds = 1;    // the interval
    bool reading = false;  // a snapshot is being taken
    bool help = false;     // the keys are shown
    bool prompting = false;
    std::string typed;     // the search as typed so far
    std::string message;   // one line, such as why a search asks nothing
};

// Colours, where the terminal has them and colour is wanted.
void startTopColours(bool wanted);

void drawTopScreen(const TopView& view, const TopScreenState& state);

}  // namespace vemo

#endif
