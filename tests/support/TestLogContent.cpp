// Log contents for the tests of the size control (TestLogContent.h).

#include "support/TestLogContent.h"

#include <cstdio>
#include <cstring>

#include "support/VeskTest.h"

// Works out expected log contents and takes real ones apart. TestTrimmed predicts a finished trim
// as the notices plus the kept tail, while TestCheckKeptLines judges a state that may be half
// done, using TestSplitLines to compare whole lines. TestLogLines supplies numbered input whose
// lines stay distinguishable.
std::string TestTrimmed(const std::string& content, int nLimit, int nDelete) {
    const unsigned long long nLength = content.size();
    const unsigned long long nShare = nLength * static_cast<unsigned long long>(nDelete) / 100;
    size_t nCut = 0;
    if (nShare > 0) {
        // Starting one byte early lets a feed that ends the share exactly count: with 1000 bytes
        // and 25 per cent, the search starts at index 249, and a feed there cuts 250 bytes. A zero
        // share is kept out above because the subtraction would wrap.
        const size_t nFeed = content.find('\n', static_cast<size_t>(nShare - 1));
        nCut = nFeed == std::string::npos ? content.size() : nFeed + 1;
    }
    return TestNotices(nLimit, nLength, nLength - nCut) + content.substr(nCut);
}

std::string TestLogLines(size_t nBytes) {
    std::string content;
    content.reserve(nBytes + 100);
    char szLine[128];
    for (int n = 0;; ++n) {
        std::snprintf(szLine, sizeof(szLine), "Dec 23 11:14:37.842\tINFO\tline %07d %s\r\n", n,
                      std::string(60, static_cast<char>('a' + n % 26)).c_str());
        // A line that would pass the limit is left out whole, so 250 bytes asked for give two
        // lines, 200 bytes.
        if (content.size() + std::strlen(szLine) > nBytes) return content;
        content += szLine;
    }
}

std::vector<std::string> TestSplitLines(const std::string& content) {
    std::vector<std::string> lines;
    for (size_t n = 0; n < content.size();) {
        const size_t nFeed = content.find('\n', n);
        const size_t nEnd = nFeed == std::string::npos ? content.size() : nFeed + 1;
        lines.push_back(content.substr(n, nEnd - n));
        n = nEnd;
    }
    return lines;
}

std::string TestCheckKeptLines(const std::string& state, const std::set<std::string>& known,
                               const std::vector<std::string>& kept, int* pnCut) {
    std::set<std::string> present;
    int nUnknown = 0;
    for (const std::string& line : TestSplitLines(state)) {
        if (known.count(line) != 0)
            present.insert(line);
        else
            ++nUnknown;
    }
    *pnCut += nUnknown;
    // The count is added to *pnCut before this check, so callers see the cut pieces even when the
    // state is rejected.
    if (nUnknown > 1) return "more than one line is cut";
    for (const std::string& line : kept)
        if (present.count(line) == 0) return "a kept line is lost: " + line;
    return std::string();
}
