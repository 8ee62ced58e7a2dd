// LinePipeline.h: the way of every line of one source (a file, standard input, one process
// on the debugger output): decoded, taken apart, given the time order of its log, tested
// against the filter, and then printed or counted.
//
// A line that is no log line continues the message of the entry before it and takes that
// entry's decision. The two notice lines of a trim (and the empty line after them) are
// shown as notices, unless hidden, and counted as a trim.
#pragma once

#include <string>

#include "LineFilter.h"
#include "LineOutput.h"
#include "LogLine.h"
#include "LogStats.h"
#include "TextDecoder.h"

class CLinePipeline {
public:
    // pOutput prints the selected lines, pStats counts them; either may be null.
    CLinePipeline(const CLineFilter& filter, const CTextDecoder& decoder, CLineOutput* pOutput,
                  CLogStats* pStats, bool bNotices, const std::string& strName);

    // One line of the source, without its line end, with its byte offset.
    void Line(const std::string& bytes, unsigned long long nOffset);
    // A line from a process on the debugger output.
    void Line(const std::string& bytes, unsigned long nPid);

    // Lines selected so far (notices not counted).
    unsigned long long Selected() const { return m_nSelected; }

private:
    void Take(const std::string& bytes, const VESKLOG_ORIGIN& origin);

    const CLineFilter& m_filter;
    const CTextDecoder& m_decoder;
    CLineOutput* m_pOutput;
    CLogStats* m_pStats;
    bool m_bNotices;
    std::string m_strName;

    CLineClock m_clock;
    CLogLine m_line;
    CLogLine m_entry;  // the last entry, which continuation lines belong to
    bool m_bInEntry = false;
    bool m_bEntrySelected = false;
    bool m_bAfterNotice = false;  // the empty line after the second notice is part of it
    unsigned long long m_nSelected = 0;
};
