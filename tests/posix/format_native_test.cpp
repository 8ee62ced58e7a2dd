// The wide printf engine's narrow text natively, where CP_ACP is UTF-8 (on Windows it is
// the ANSI code page, so the same bytes mean something else there).

#include <gtest/gtest.h>

#include <string>

#include "platform/Format.h"

namespace {

std::wstring Formatted(const wchar_t* pszFormat, const char* pszA, const char* pszB) {
    wchar_t szBuffer[64];
    const int n = VeskFormat(szBuffer, 64, pszFormat, pszA, pszB);
    EXPECT_EQ(n, static_cast<int>(std::wstring(szBuffer).size()));
    return szBuffer;
}

}  // namespace

TEST(FormatNative, NarrowTextDecodesAsUtf8) {
    EXPECT_EQ(Formatted(L"%S|%hs", "\xc3\xa9t\xc3\xa9", "\xe4\xb8\xad"), L"\u00e9t\u00e9|\u4e2d");
    // A precision counts decoded characters, not bytes.
    EXPECT_EQ(Formatted(L"%.2S|%5hs|", "\xc3\xa9t\xc3\xa9", "\xc3\xa9\xc3\xa9"),
              L"\u00e9t|   \u00e9\u00e9|");
    // Bytes that are not UTF-8 become the replacement character.
    EXPECT_EQ(Formatted(L"%S%hs", "a\xff", "b"), L"a\ufffdb");
}
