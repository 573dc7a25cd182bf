// The tab-separated text of an answer laid out for a terminal: each line's
// leading tabs become two spaces a level, and the cells of the lines of one
// level of one table (tables are apart by blank lines) are padded to the
// widest of their column, so that columns line up whatever their widths.
// The last cell of a line is not padded. Widths count the characters of
// valid UTF-8 (the text escapes every other byte).
#ifndef VEMO_TEXT_COLUMNS_H
#define VEMO_TEXT_COLUMNS_H

#include <string>

namespace vemo {

std::string alignColumns(const std::string& text);

}  // namespace vemo

#endif
