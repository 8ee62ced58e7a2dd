// LogStats.h: the figures of --stats over the selected lines: lines per level and per
// prefix, the first and the last time, the trims seen (notice blocks read, and trims found
// while following), and the lines per minute as a small histogram.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "LineFilter.h"
#include "LineOutput.h"
#include "LogLine.h"

class CLogStats {
public:
    // A selected entry; clock has observed its time.
    void Entry(const CLogLine& line, const CLineClock& clock);
    // A selected line that is no entry and continues none.
    void Other() { ++m_nOther; }
    void Trim() { ++m_nTrims; }

    // Writes the figures as text, or as one JSON object.
    void Print(CTextSink& sink, bool bJson) const;

    unsigned long long Lines() const { return m_nLines; }

private:
    struct MINUTE {
        long long nKey;        // minutes in the log's own count of years
        std::string strLabel;  // "Mar 07 09:15"
    };

    unsigned long long m_nLines = 0;
    unsigned long long m_nOther = 0;
    unsigned long long m_nTrims = 0;
    std::map<int, unsigned long long> m_levels;
    std::map<std::string, unsigned long long> m_prefixes;  // by the text inside the brackets
    unsigned long long m_nNoPrefix = 0;
    std::string m_strFirst;
    std::string m_strLast;
    std::vector<std::pair<MINUTE, unsigned long long>> m_minutes;  // in the order read
};
