// TestLogLines.h: numbered log lines of the layout the library writes, all of one timestamp,
// for the reader's tests that feed it text of their own.
#pragma once

#include <cstdio>
#include <string>

// "Mar 07 09:15:02.047\tINFO\t[Test] line nnnnnn\r\n" with n as six digits.
inline std::string TestLogLine(int n) {
    char szLine[96];
    snprintf(szLine, sizeof(szLine), "Mar 07 09:15:02.047\tINFO\t[Test] line %06d\r\n", n);
    return szLine;
}

// The lines nFirst to nLast, one after the other.
inline std::string TestLogLines(int nFirst, int nLast) {
    std::string bytes;
    for (int i = nFirst; i <= nLast; ++i) bytes += TestLogLine(i);
    return bytes;
}
