// LogStats.h: the figures of --stats over the selected records: records per level and per
// prefix, the first and the last time, the trims seen (notice blocks read, and trims found
// while following), the gaps that --forward sent, and the records per minute as a small
// histogram. A record counts once,
// however many lines continue its message.
//
// The histogram has at most 24 rows; a longer log puts several minutes in a row. Text gives
// each row's count, as the JSON does, and for a row of several minutes also its rate per
// minute.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "LineFilter.h"
#include "LineOutput.h"
#include "LogLine.h"

class CLogStats {
public:
    // A selected record (no notice).
    void Record(const CLogRecord& record);
    void Trim() { ++m_nTrims; }
    // Records lost to a trim before they were read (--forward): the time between the
    // records around them (-1: not known) and about how many bytes (0: not known).
    void Gap(long long nMillis, unsigned long long nBytes) {
        ++m_nGaps;
        if (nMillis > 0) m_nGapMillis += static_cast<unsigned long long>(nMillis);
        m_nGapBytes += nBytes;
    }

    // Writes the figures as text (with the prefixes' control characters escaped unless
    // bRaw), or as one JSON object.
    void Print(CTextSink& sink, bool bJson, bool bRaw = false) const;

    unsigned long long Lines() const { return m_nLines; }

private:
    // A row of the histogram: its first minute's label, its records, the minutes it spans.
    struct ROW {
        std::string strLabel;
        unsigned long long nLines;
        long long nMinutes;
    };
    std::vector<ROW> Rows() const;
    void PrintJson(CTextSink& sink, const std::vector<ROW>& rows) const;
    void PrintCounts(std::string& strOut, bool bRaw) const;
    void PrintHistogram(std::string& strOut, const std::vector<ROW>& rows) const;

    struct MINUTE {
        long long nKey;        // minutes in the log's own count of years
        std::string strLabel;  // "Mar 07 09:15"
    };

    unsigned long long m_nLines = 0;
    unsigned long long m_nOther = 0;
    unsigned long long m_nTrims = 0;
    unsigned long long m_nGaps = 0;
    unsigned long long m_nGapMillis = 0;
    unsigned long long m_nGapBytes = 0;
    std::map<int, unsigned long long> m_levels;
    // By the text inside the brackets.
    std::map<std::string, unsigned long long, std::less<>> m_prefixes;
    unsigned long long m_nNoPrefix = 0;
    std::string m_strFirst;
    std::string m_strLast;
    std::vector<std::pair<MINUTE, unsigned long long>> m_minutes;  // in the order read
};
