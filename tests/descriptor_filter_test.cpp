// -d LIST read into a filter, and what each filter keeps: numbers, ranges,
// the words for holdings besides descriptors, ^ to leave out; lists that
// cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "descriptor_filter.h"

namespace {

using vemo::DescriptorFilter;
using vemo::HoldingKind;
using vemo::NONE;

struct ListCase {
    const char* name;
    std::vector<std::string> lists;  // one per -d
    std::string error;               // of the last list; empty: read
    // What is kept of descriptors 0 to 9, then of cwd, rtd, txt, mem (and
    // of a mapping listed without a number, as mem).
    std::string kept;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class DescriptorLists : public testing::TestWithParam<ListCase> {};

TEST_P(DescriptorLists, KeepWhatTheyName) {
    DescriptorFilter filter;
    std::string error;
    for (const std::string& list : GetParam().lists)
        error = vemo::readDescriptorList(list, &filter);
    EXPECT_EQ(error, GetParam().error);
    if (!error.empty())
        return;
    std::string kept;
    for (std::uint32_t fd = 0; fd < 10; ++fd)
        kept.push_back(filter.keepsDescriptor(fd) ? 'y' : '.');
    kept.push_back(' ');
    for (HoldingKind way : {HoldingKind::Cwd, HoldingKind::Rtd, HoldingKind::Txt, HoldingKind::Mem})
        kept.push_back(filter.keepsWay(way) ? 'y' : '.');
    kept.push_back(filter.keepsDescriptor(NONE) ? 'y' : '.');
    EXPECT_EQ(kept, GetParam().kept);
}

const char NOT_A_LIST[] = "is not a list of descriptors: numbers, ranges (3-9), cwd, rtd, txt, mem";

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorLists,
    testing::Values(
        ListCase{"None", {}, "", "yyyyyyyyyy yyyyy"},
        ListCase{"OneNumber", {"3"}, "", "...y...... ....."},
        ListCase{"NumbersAndRange", {"0,2-4,9"}, "", "y.yyy....y ....."},
        ListCase{"RangeOfOne", {"5-5"}, "", ".....y.... ....."},
        ListCase{"Words", {"cwd,mem"}, "", ".......... y..yy"},
        ListCase{"WordsAndNumbers", {"txt,1"}, "", ".y........ ..y.."},
        ListCase{"LeaveOutMem", {"^mem"}, "", "yyyyyyyyyy yyy.."},
        ListCase{"LeaveOutSeveral", {"^0-2,^cwd,^7"}, "", "...yyyy.yy .yyyy"},
        ListCase{"RepeatedOption", {"1", "cwd", "8-9"}, "", ".y......yy y...."},
        ListCase{"RepeatedLeaveOut", {"^1", "^rtd"}, "", "y.yyyyyyyy y.yyy"},
        ListCase{"Mixed", {"1,^2"}, "mixes items to keep with items (^) to leave out", ""},
        ListCase{"MixedAcrossOptions", {"^1", "2"},
                 "mixes items to keep with items (^) to leave out", ""},
        ListCase{"Empty", {""}, NOT_A_LIST, ""},
        ListCase{"EmptyItem", {"1,,2"}, NOT_A_LIST, ""},
        ListCase{"TrailingComma", {"1,"}, NOT_A_LIST, ""},
        ListCase{"CaretAlone", {"^"}, NOT_A_LIST, ""},
        ListCase{"UnknownWord", {"err"}, NOT_A_LIST, ""},
        ListCase{"WordInCapitals", {"MEM"}, NOT_A_LIST, ""},
        ListCase{"Negative", {"-1"}, NOT_A_LIST, ""},
        ListCase{"OpenRange", {"3-"}, NOT_A_LIST, ""},
        ListCase{"Spaces", {"1, 2"}, NOT_A_LIST, ""},
        ListCase{"PastThirtyTwoBits", {"4294967296"}, NOT_A_LIST, ""},
        ListCase{"Backwards", {"9-3"}, "has a range that ends before it begins", ""}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

}  // namespace
