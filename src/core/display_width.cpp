/*
 * Walks the text one multibyte character at a time, adding up terminal columns and stopping before
 * the first character that would pass the width.
 */
#include "display_width.h"

#include <cwchar>

namespace vemo {

std::string fittedToColumns(const std::string& text, std::size_t width, bool pad) {
    std::string shown;
    std::size_t columns = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < text.size();) {
        wchar_t character = 0;
        std::size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
        int wide = -1;
        // A bad, incomplete or NUL byte counts alone, with the state reset so decoding resumes at
        // the next.
        if (length == std::size_t(-1) || length == std::size_t(-2) || length == 0) {
            state = std::mbstate_t{};
            length = 1;
        } else {
            wide = ::wcwidth(character);
        }
        const std::size_t fills = wide < 0 ? 1 : std::size_t(wide);
        if (columns + fills > width)
            break;
        if (wide < 0)
            shown += '?';
        else
            shown.append(text, at, length);
        columns += fills;
        at += length;
    }
    // Two wide characters in width 3: the second would reach 4, so one space fills the gap.
    if (pad && columns < width)
        shown.append(width - columns, ' ');
    return shown;
}

}  // namespace vemo
