// CLogFileExt's component filter: the filter text, the array form, the flag
// ranges and the component tests.

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/VeskTest.h"

namespace {

// The component state as the shared accessors read and write it, and the protected filter
// operations run under the component lock as their callers do.
struct FilterState : TestComponentState {
    static const wchar_t* AllKeyword() { return SET_ALL_FILTER_COMPONENTS; }

    void Range(int nFrom, int nTo, bool bValue) {
        CCritical lock(&m_csLogFileExtLock);
        SetComponentFlagRange(nFrom, nTo, bValue);
    }
    void Range(const wchar_t* pszFrom, const wchar_t* pszTo, bool bValue) {
        CCritical lock(&m_csLogFileExtLock);
        SetComponentFlagRange(CString(pszFrom), CString(pszTo), bValue);
    }
    bool Valid() const { return IsValidFilterComponent(); }
    bool Valid(int n) const { return IsValidFilterComponent(n); }

    FilterState(int nComponent = -1) : TestComponentState(NULL, nComponent, NULL) {}
};

// Element 100 of the flags holds this byte before every case: a write of true or false
// to it would show.
const unsigned char UNUSED_FLAG_SENTINEL = 0x5A;

struct Range {
    int nFrom;
    int nTo;
};

// The flags as they are now, as 100 values.
std::vector<bool> Flags() {
    std::vector<bool> flags(100);
    for (int i = 0; i < 100; ++i) flags[i] = FilterState::Flag(i);
    return flags;
}

// Starts every flag at bBefore and element 100 at the sentinel.
void PrepareFlags(bool bBefore) {
    FilterState::SetAllFlags(bBefore);
    FilterState::SetFlagByte(100, UNUSED_FLAG_SENTINEL);
}

// bBefore everywhere, with the given ranges flipped.
std::vector<bool> Expected(bool bBefore, const std::vector<Range>& changed) {
    std::vector<bool> flags(100, bBefore);
    for (const Range& r : changed)
        for (int i = r.nFrom; i <= r.nTo; ++i) flags[i] = !bBefore;
    return flags;
}

// Compares all 100 flags and reports each one that differs.
void ExpectFlags(const std::vector<bool>& expected) {
    const std::vector<bool> actual = Flags();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(actual[i], expected[i]) << "flag " << i;
    EXPECT_EQ(FilterState::FlagByte(100), UNUSED_FLAG_SENTINEL) << "element 100 was written";
}

const bool OFF = false;
const bool ON = true;

// A filter text, the flags before it (all off or all on) and the flags it changes (to the
// opposite value).
struct FilterTextRow {
    const wchar_t* pszFilter;
    bool bBefore;
    std::vector<Range> changed;
};

// Applies each row's text to the flags it starts from and compares all 100 flags.
template <size_t N>
void ExpectFilterTexts(const FilterTextRow (&rows)[N]) {
    CLogFileExt logger;
    for (const FilterTextRow& row : rows) {
        SCOPED_TRACE("filter \"" + TestUtf8(row.pszFilter) + "\", flags before " +
                     (row.bBefore ? "all on" : "all off"));
        PrepareFlags(row.bBefore);
        logger.SetLoggingFilter(CString(row.pszFilter));
        ExpectFlags(Expected(row.bBefore, row.changed));
    }
}

}  // namespace

class FilterTest : public VeskTest {};

// The edge cases of the filter text parser: the text, flags before (all off or all
// on), and the flags that change (to the opposite value).
TEST_F(FilterTest, FilterTextEdgeTable) {
    const FilterTextRow rows[] = {
        {L"", OFF, {{0, 99}}},                 // 1
        {L" ", OFF, {}},                       // 2
        {L"ALL", OFF, {{0, 99}}},              // 3
        {L"all", OFF, {{0, 99}}},              // 4
        {L"-ALL", OFF, {{0, 99}}},             // 5
        {L"A L L", OFF, {{0, 99}}},            // 6
        {L"5", OFF, {{5, 5}}},                 // 7
        {L"-5", ON, {{5, 5}}},                 // 8
        {L"3-7", OFF, {{3, 7}}},               // 9
        {L"-3-7", ON, {{3, 7}}},               // 10
        {L"-0-99", ON, {{0, 99}}},             // 11
        {L"1,4-6,-9", OFF, {{1, 1}, {4, 6}}},  // 12
        {L"3-5-7", OFF, {{3, 57}}},            // 13
        {L"5-", OFF, {{5, 5}}},                // 14
        {L"-5+", OFF, {{5, 5}}},               // 15
        {L"+-5", ON, {{5, 5}}},                // 16
        {L"5+7", OFF, {{57, 57}}},             // 17
        {L"5;6", OFF, {{56, 56}}},             // 18
        {L"1 2", OFF, {{12, 12}}},             // 19
        {L" 4 - 6 ", OFF, {{4, 6}}},           // 20
        {L"7-3", OFF, {}},                     // 21
        {L"100", OFF, {}},                     // 22
        {L"95-100", OFF, {}},                  // 23
        {L"x", OFF, {{0, 0}}},                 // 24
        {L"2x", OFF, {{2, 2}}},                // 25
        {L"5-ALL", OFF, {}},                   // 26
        {L"ALL-5", OFF, {{0, 99}}},            // 27
        {L"ALL,-5", OFF, {{0, 4}, {6, 99}}},   // 28
        {L"-5,ALL", OFF, {{0, 99}}},           // 29
        {L"-,5", OFF, {{5, 5}}},               // 30
    };
    ExpectFilterTexts(rows);
}

// Further filter texts: the characters that split nothing, repeated signs and commas,
// order of entries, conversion of the tokens, and flags that no entry names.
TEST_F(FilterTest, MoreFilterTexts) {
    const FilterTextRow rows[] = {
        {L"1\t2", OFF, {{12, 12}}},  // a tab splits nothing either
        {L"--5", ON, {{5, 5}}},      // a second leading minus changes nothing
        {L"5,,6", OFF, {{5, 6}}},    // an empty entry is dropped
        {L",", OFF, {}},             // only empty entries
        {L"-", OFF, {}},             // a sign without a number
        {L"+5", OFF, {{5, 5}}},      // an explicit plus
        {L"9,-9", OFF, {}},          // the later entry wins
        {L"-9,9", OFF, {{9, 9}}},    //   in either order
        {L"4-6,-5", OFF, {{4, 4}, {6, 6}}},
        {L"1-2-3", OFF, {{1, 23}}},   // every later digit joins the second token
        {L"0099", OFF, {{99, 99}}},   // leading zeros
        {L"99999999999", OFF, {}},    // saturates beyond int: names nothing
        {L"0-99999999999", OFF, {}},  //   also as the end of a range
        {L"ALLx", OFF, {{0, 0}}},     // not the keyword: no digits, so component 0
        {L"aLl", OFF, {{0, 99}}},     // the keyword in any case
        {L"3a-5b", OFF, {{3, 5}}},    // letters after the digits are ignored
        {L"-3-ALL", ON, {}},          // "ALL" as a range end converts to 0
        {L"2-2", OFF, {{2, 2}}},
        {L"0-0,99-99", OFF, {{0, 0}, {99, 99}}},
        {L"-1", ON, {{1, 1}}},  // a leading minus is a sign, not a negative
    };
    ExpectFilterTexts(rows);
}

TEST_F(FilterTest, UnnamedFlagsKeepTheirValues) {
    CLogFileExt logger;
    std::vector<bool> expected(100);
    FilterState::SetFlagByte(100, UNUSED_FLAG_SENTINEL);
    for (int i = 0; i < 100; ++i) {
        expected[i] = (i % 3 == 0);
        FilterState::SetFlagByte(i, expected[i] ? 1 : 0);
    }
    logger.SetLoggingFilter(CString(L"1,-3,10-12,-30-32"));
    expected[1] = true;
    expected[3] = false;
    expected[10] = expected[11] = expected[12] = true;
    expected[30] = expected[31] = expected[32] = false;
    ExpectFlags(expected);
}

TEST_F(FilterTest, ArrayFormCopiesOneHundredFlags) {
    CLogFileExt logger;
    bool abPattern[100];
    for (int i = 0; i < 100; ++i) abPattern[i] = (i % 7 == 2);
    PrepareFlags(ON);
    logger.SetLoggingFilter(abPattern);
    ExpectFlags(std::vector<bool>(abPattern, abPattern + 100));

    // An array of 100 zeros switches every component off and leaves the switch alone.
    const bool abNone[100] = {};
    for (bool bSwitch : {false, true}) {
        if (bSwitch)
            CLogFileExt::SwitchExtLoggingOn();
        else
            CLogFileExt::SwitchExtLoggingOff();
        PrepareFlags(ON);
        logger.SetLoggingFilter(abNone);
        ExpectFlags(std::vector<bool>(100, false));
        EXPECT_EQ(FilterState::SwitchedOn(), bSwitch);
    }
}

TEST_F(FilterTest, ArrayFormTakesAnyNonZeroByteAsSet) {
    CLogFileExt logger;
    // Bytes other than 0 and 1, as a host's memset or C code may leave them.
    unsigned char abyBytes[100] = {};
    abyBytes[3] = 2;
    abyBytes[40] = 0x80;
    abyBytes[99] = 0xFF;
    bool abFilter[100];
    std::memcpy(abFilter, abyBytes, sizeof(abFilter));
    PrepareFlags(OFF);
    logger.SetLoggingFilter(abFilter);
    ExpectFlags(Expected(OFF, {{3, 3}, {40, 40}, {99, 99}}));
    // What is stored is a plain true.
    EXPECT_EQ(FilterState::FlagByte(40), 1);
}

TEST_F(FilterTest, NullArrayChangesNothing) {
    CLogFileExt logger;
    PrepareFlags(OFF);
    FilterState::SetFlagByte(8, 1);
    logger.SetLoggingFilter(static_cast<const bool*>(NULL));
    ExpectFlags(Expected(OFF, {{8, 8}}));
}

TEST_F(FilterTest, FilterTextSetsFlagsWhileSwitchedOff) {
    CLogFileExt logger;
    CLogFileExt::SwitchExtLoggingOff();
    PrepareFlags(OFF);
    logger.SetLoggingFilter(CString(L"20-22"));
    ExpectFlags(Expected(OFF, {{20, 22}}));
    EXPECT_FALSE(FilterState::SwitchedOn());
}

TEST_F(FilterTest, NumberRanges) {
    struct Row {
        int nFrom, nTo;
        bool bValue;
        bool bBefore;
        std::vector<Range> changed;
    };
    const Row rows[] = {
        {5, 5, true, OFF, {{5, 5}}},     {-1, 5, true, OFF, {}},        {5, 4, true, OFF, {}},
        {0, 100, true, OFF, {}},  // reaching outside: ignored whole, not clipped
        {98, 99, true, OFF, {{98, 99}}}, {0, 99, false, ON, {{0, 99}}}, {INT_MIN, 3, true, OFF, {}},
        {3, INT_MAX, true, OFF, {}},     {-5, -1, true, OFF, {}},       {0, 0, false, ON, {{0, 0}}},
    };
    FilterState state;
    for (const Row& row : rows) {
        SCOPED_TRACE("range " + std::to_string(row.nFrom) + " to " + std::to_string(row.nTo));
        PrepareFlags(row.bBefore);
        state.Range(row.nFrom, row.nTo, row.bValue);
        ExpectFlags(Expected(row.bBefore, row.changed));
    }
}

TEST_F(FilterTest, TokenRanges) {
    struct Row {
        const wchar_t* pszFrom;
        const wchar_t* pszTo;
        bool bValue;
        bool bBefore;
        std::vector<Range> changed;
    };
    const Row rows[] = {
        {L"ALL", L"", false, OFF, {{0, 99}}},   // the keyword sets, whatever the sign
        {L"all", L"7", false, OFF, {{0, 99}}},  // and ignores the second token
        {L"", L"5", true, OFF, {}},
        {L"", L"", true, OFF, {}},
        {L"x", L"", true, OFF, {{0, 0}}},
        {L"5", L"ALL", true, OFF, {}},
        {L"99999999999", L"", true, OFF, {}},
        {L"2", L"4", false, ON, {{2, 4}}},
        {L"100", L"", true, OFF, {}},
        {L"99", L"", false, ON, {{99, 99}}},
    };
    FilterState state;
    for (const Row& row : rows) {
        SCOPED_TRACE("tokens \"" + TestUtf8(row.pszFrom) + "\" and \"" + TestUtf8(row.pszTo) +
                     "\"");
        PrepareFlags(row.bBefore);
        state.Range(row.pszFrom, row.pszTo, row.bValue);
        ExpectFlags(Expected(row.bBefore, row.changed));
    }
}

TEST_F(FilterTest, KeywordIsAll) { EXPECT_STREQ(FilterState::AllKeyword(), L"ALL"); }

TEST_F(FilterTest, ValidComponents) {
    struct Row {
        int nComponent;
        bool bValid;
    };
    const Row rows[] = {{-1, false}, {100, false}, {0, true},        {99, true},
                        {50, true},  {150, false}, {INT_MIN, false}, {INT_MAX, false}};
    FilterState probe;
    for (const Row& row : rows) {
        SCOPED_TRACE("component " + std::to_string(row.nComponent));
        EXPECT_EQ(probe.Valid(row.nComponent), row.bValid);
        FilterState own(row.nComponent);
        EXPECT_EQ(own.Valid(), row.bValid);
    }
}
