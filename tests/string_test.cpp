// CString: construction, copying, appending, comparison, formatting and resources.

#include <cwchar>

#include "support/VeskTest.h"

// Exercises CString through its public operations and compares the results as wide text by way of
// its conversion to const wchar_t*. The tests on construction, copying, appending, comparison and
// formatting need no fixture. The two on resources derive theirs from VeskTest, whose SetUp
// registers the string table that LoadString searches.
TEST(CStringTest, ConstructionForms) {
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_TRUE(CString(static_cast<const wchar_t*>(NULL)).IsEmpty());
    EXPECT_STREQ(CString(L"abc"), L"abc");
    EXPECT_EQ(CString(L"abc").GetLength(), 3);
    EXPECT_STREQ(CString(L'x'), L"x");
    EXPECT_STREQ(CString(L'x', 3), L"xxx");
    EXPECT_TRUE(CString(L'x', 0).IsEmpty());
    const CString empty;
    EXPECT_STREQ(static_cast<const wchar_t*>(empty), L"");  // never a null pointer
}

TEST(CStringTest, CopiesAreIndependent) {
    CString a(L"first");
    CString b(a);
    CString c;
    c = a;
    // Changing the source after both copies were made would show up in b or c if either shared its
    // buffer with a.
    a += L" changed";
    EXPECT_STREQ(b, L"first");
    EXPECT_STREQ(c, L"first");
    EXPECT_STREQ(a, L"first changed");
    c = c;  // self-assignment keeps the text
    EXPECT_STREQ(c, L"first");
    c = static_cast<const wchar_t*>(NULL);
    EXPECT_TRUE(c.IsEmpty());
}

TEST(CStringTest, AppendingGrowsAndMayAppendItself) {
    CString s;
    for (int i = 0; i < 1000; ++i) s += L'a';
    EXPECT_EQ(s.GetLength(), 1000);
    s = L"ab";
    s += s;
    EXPECT_STREQ(s, L"abab");
    // The argument points into the string's own buffer: "abab" from index 1 is "bab", giving
    // "ababbab". An append that released or overwrote the old buffer before copying would fail
    // here.
    s += static_cast<const wchar_t*>(s) + 1;
    EXPECT_STREQ(s, L"ababbab");
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(CStringTest, GetAtAndComparisons) {
    const CString s(L"Pump");
    EXPECT_EQ(s.GetAt(0), L'P');
    EXPECT_EQ(s.GetAt(3), L'p');
    EXPECT_EQ(s.Compare(L"Pump"), 0);
    EXPECT_NE(s.Compare(L"pump"), 0);
    EXPECT_LT(s.Compare(L"Pumpe"), 0);
    EXPECT_GT(s.Compare(L"Pum"), 0);
    EXPECT_EQ(s.CompareNoCase(L"pUMP"), 0);
    EXPECT_NE(s.CompareNoCase(L"pumps"), 0);
    EXPECT_EQ(CString().Compare(NULL), 0);
}

TEST(CStringTest, FormatHasNoLengthLimit) {
    CString s;
    s.Format(L"[%s] %d %.3d", L"Pump", -12, 7);
    EXPECT_STREQ(s, L"[Pump] -12 007");
    const std::wstring big(5000, L'z');
    s.Format(L"<%s>", big.c_str());
    // 5000 characters plus the two angle brackets.
    EXPECT_EQ(s.GetLength(), 5002);
    s.Format(L"");
    EXPECT_TRUE(s.IsEmpty());
    s.Format(NULL);
    EXPECT_TRUE(s.IsEmpty());
}

class CStringResourceTest : public VeskTest {};

TEST_F(CStringResourceTest, LoadStringFindsTheHostTable) {
    CString s(L"before");
    EXPECT_TRUE(s.LoadString(IDS_TEST_PRESSURE));
    // The placeholder stays unexpanded, since loading does no formatting.
    EXPECT_STREQ(s, L"Pressure %d bar");
}

TEST_F(CStringResourceTest, MissingResourceLeavesTheStringAsItWas) {
    CString s(L"before");
    EXPECT_FALSE(s.LoadString(IDS_TEST_MISSING));
    EXPECT_STREQ(s, L"before");
}
