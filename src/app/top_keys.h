// What a key asks of vemo --top, apart from the terminal library's codes.
#ifndef VEMO_TOP_KEYS_H
#define VEMO_TOP_KEYS_H

namespace vemo {

enum class TopKey {
    None,
    Quit,    // q, Ctrl-C where it comes as a key
    Pause,   // p
    Sort,    // s
    Up,      // up arrow, k
    Down,    // down arrow, j
    PageUp,
    PageDown,
    Home,
    End,
    Open,    // Enter
    Back,    // Escape
    Search,  // /
    Help,    // ?
    Resize,  // the terminal changed size
};

// The meaning of a key as the terminal library reads it.
TopKey topKey(int key);

}  // namespace vemo

#endif
