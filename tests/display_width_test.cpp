// Text cut to a terminal's columns never splits a character.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "display_width.h"

namespace vemo {
namespace {

class InLocale {
public:
    explicit InLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
        usable_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~InLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool usable() const { return usable_; }

private:
    std::string saved_;
    bool usable_ = false;
};

TEST(FittedToColumns, CutsWholeCharactersByTheirColumns) {
    InLocale utf8("C.UTF-8");
    if (!utf8.usable())
        GTEST_SKIP() << "no C.UTF-8 locale here";
    struct Case {
        std::string text;
        std::size_t width;
        bool pad;
        std::string shown;
    } cases[] = {
        {"/tmp/plain", 4, false, "/tmp"},
        {"/tmp/plain", 20, true, "/tmp/plain          "},
        // Two bytes, one column: the cut falls after whole characters.
        {"caf\xC3\xA9s", 4, false, "caf\xC3\xA9"},
        {"caf\xC3\xA9s", 4, true, "caf\xC3\xA9"},
        // A wide character fills two columns, and does not fit in one.
        {"a\xE6\x97\xA5z", 2, true, "a "},
        {"a\xE6\x97\xA5z", 3, false, "a\xE6\x97\xA5"},
        // Bytes of no character, or a character cut short, stand as '?'.
        {"a\xFF" "b", 3, false, "a?b"},
        {"ab\xE6\x97", 4, true, "ab??"},
        {"a\tb", 3, false, "a?b"},
        {"", 2, true, "  "},
        {"xyz", 0, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedToColumns(c.text, c.width, c.pad), c.shown) << c.text << " in " << c.width;
}

TEST(FittedToColumns, AByteLocaleShowsOnlyWhatItCan) {
    InLocale plain("C");
    ASSERT_TRUE(plain.usable());
    EXPECT_EQ(fittedToColumns("caf\xC3\xA9", 5), "caf??");
}

}  // namespace
}  // namespace vemo
