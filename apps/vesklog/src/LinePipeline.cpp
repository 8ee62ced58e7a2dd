// The way of one line from its bytes to a record, and of a record to the output.

#include "LinePipeline.h"

#include "LineTime.h"

// Turns the lines of one log, fed in file order, into records and hands those the filter selects
// to the output and the statistics. Take decodes a line and either lets TakeLine settle it at once
// or gathers it into the one open record, which Close judges when a log line, a notice, a size
// limit or the end of the data ends it. Select then passes over the records before the nFrom-th,
// and Pass delivers a record or holds it in the tail. EndOfData has to follow the last line: until
// then the last log line's record stays open and the tail is held back.
CLinePipeline::CLinePipeline(const VESKLOG_PIPELINE_OPTIONS& options, const CLineFilter& filter,
                             const CTextDecoder& decoder, CRecordSink* pOutput, CLogStats* pStats,
                             CNoteSink* pNotes, const std::string& strName)
    : m_options(options),
      m_filter(filter),
      m_decoder(decoder),
      m_pRecords(pOutput),
      m_pOutput(pOutput ? pOutput->LineOutput() : nullptr),
      m_pStats(pStats),
      m_pNotes(pNotes),
      m_strName(strName) {
    m_bLive = !m_options.bLast;
    // Line by line only where nothing needs a record whole: a JSON object, the statistics, the
    // counts of nFrom and bLast and an expression all do. It also implies an output, so TakeLine
    // uses m_pOutput without a check.
    m_bLineByLine = m_pOutput && !m_pOutput->IsJson() && !m_pStats && !m_options.bLast &&
                    m_options.nFrom <= 1 && m_filter.DecidesByFirstLine();
}

void CLinePipeline::Line(const VESKLOG_LINE& line) {
    VESKLOG_ORIGIN origin;
    origin.pstrFile = &m_strName;
    origin.nOffset = line.nOffset;
    origin.tSource = m_bSourceTime ? m_tSource : VeskNowSeconds();
    Take(line.p, line.n, line.nLeftOut, origin);
}

// The file name stays null here, so text output shows the process number and no name, even with
// bFileNames.
void CLinePipeline::Line(const std::string& bytes, unsigned long nPid) {
    VESKLOG_ORIGIN origin;
    origin.bPid = true;
    origin.nPid = nPid;
    origin.tSource = VeskNowSeconds();
    Take(bytes.data(), bytes.size(), 0, origin);
}

void CLinePipeline::TakeLine(const char* p, size_t n, unsigned long long nLeftOut,
                             const VESKLOG_ORIGIN& origin) {
    // The same decisions as Take and Close make for the records, taken at each line.
    ++m_nLines;
    // A whole ASCII line is used where it lies, without a copy. Any other goes through m_text,
    // which also gives the cut marker a place; p then points into m_text and holds until the next
    // line is decoded.
    if (nLeftOut > 0 || !VeskIsAscii(p, n)) {
        m_decoder.Decode(p, n, m_text);
        if (nLeftOut > 0) m_text += VeskCutMarker(nLeftOut);
        p = m_text.data();
        n = m_text.size();
    }
    // One empty line directly after a LINE_NOTICE_2 belongs to the notice and is dropped. The flag
    // falls with whatever line comes next, so a second empty line is treated as text.
    if (m_bAfterNotice) {
        m_bAfterNotice = false;
        if (n == 0) return;
    }
    VESKLOG_LINE_FIELDS fields;
    VeskTakeLineApart(p, n, fields);
    switch (fields.nKind) {
        case LINE_NOTICE_1:
        case LINE_NOTICE_2:
            m_bLayoutSeen = true;
            m_bContinuable = false;
            m_bAfterNotice = fields.nKind == LINE_NOTICE_2;
            if (m_options.bNotices) m_pOutput->NoticeLine(p, n, origin);
            return;
        case LINE_ENTRY:
            m_bLayoutSeen = true;
            // Before MatchesLine, which is given this line's key from the clock. A line whose time
            // is not known goes by the key of the last one observed.
            if (fields.bTimeKnown) m_clock.Observe(fields.time);
            m_bContinuable = true;
            // Level and decision are kept for the lines that continue this one: they are printed
            // or dropped with it, in its colour, and are neither filtered nor counted again.
            m_nLastLevel = fields.nLevel;
            m_bLastSelected = m_filter.MatchesLine(p, &fields, m_clock.LastKey(), m_clock);
            if (!m_bLastSelected) return;
            ++m_nSelected;
            m_pOutput->RecordLine(p, n, &m_nLastLevel, origin);
            return;
        default:
            if (m_bContinuable) {
                if (m_bLastSelected) m_pOutput->RecordLine(p, n, &m_nLastLevel, origin);
                return;
            }
            // Text that continues no log line: a record of its own.
            if (!m_filter.MatchesLine(p, nullptr, 0, m_clock)) return;
            ++m_nSelected;
            m_pOutput->RecordLine(p, n, nullptr, origin);
            return;
    }
}

void CLinePipeline::Take(const char* p, size_t n, unsigned long long nLeftOut,
                         const VESKLOG_ORIGIN& origin) {
    if (m_bLineByLine) return TakeLine(p, n, nLeftOut, origin);
    ++m_nLines;
    // Decoded into the line's own text, whose storage serves line after line.
    m_decoder.Decode(p, n, m_line.m_strText);
    if (nLeftOut > 0) m_line.m_strText += VeskCutMarker(nLeftOut);
    m_line.ParseText();
    if (m_bAfterNotice) {
        m_bAfterNotice = false;
        if (m_line.m_strText.empty()) return;
    }
    switch (m_line.m_nKind) {
        case LINE_NOTICE_1:
        case LINE_NOTICE_2: {
            m_bLayoutSeen = true;
            // Closed first, so that the record before the notice also goes out before it. The flag
            // is cleared only afterwards, because Close sets it for a log line's record.
            Close();
            m_bContinuable = false;
            if (m_line.m_nKind == LINE_NOTICE_1 && m_pStats) m_pStats->Trim();
            m_bAfterNotice = m_line.m_nKind == LINE_NOTICE_2;
            if (!m_options.bNotices) return;
            CLogRecord notice;
            notice.m_nKind = RECORD_NOTICE;
            notice.m_head = m_line;
            notice.AddFirstLine();
            notice.m_nOffset = origin.nOffset;
            Pass(notice, origin);
            return;
        }
        case LINE_ENTRY:
            m_bLayoutSeen = true;
            // The ended record is matched before the clock moves on to the new line, and its place
            // in m_open is needed for the next one.
            Close();
            if (m_line.m_bTimeKnown) m_clock.Observe(m_line.m_time);
            OpenLine(origin);
            m_open.m_nLeftOut = nLeftOut;
            return;
        default:
            // An open record is a log line's or a continued piece of one, since text records are
            // closed in the call that opens them.
            if (m_bOpen) {
                if (m_open.m_nBytes + m_line.m_strText.size() > VESKLOG_RECORD_BYTES ||
                    m_open.m_nLineCount >= VESKLOG_RECORD_LINES) {
                    // Too long to wait for its end: passed on, and continued.
                    Close();
                    Open(m_lastHead, true, origin);
                }
                Append(m_line.m_strText, nLeftOut);
                return;
            }
            // No record is open, yet the last log line can still be continued: the end of the data
            // closed its record and more lines came after it.
            if (m_bContinuable) {
                Open(m_lastHead, true, origin);
                Append(m_line.m_strText, nLeftOut);
                return;
            }
            // Text that continues no log line: a record of its own.
            OpenLine(origin);
            m_open.m_nKind = RECORD_TEXT;
            m_open.m_nLeftOut = nLeftOut;
            Close();
            return;
    }
}

void CLinePipeline::Open(const CLogLine& line, bool bContinued, const VESKLOG_ORIGIN& origin) {
    // The record's storage serves record after record.
    m_open.Clear();
    m_open.m_nKind = line.m_nKind == LINE_ENTRY ? RECORD_ENTRY : RECORD_TEXT;
    // Copied, not swapped, because m_lastHead may have to head further pieces of the same record.
    m_open.m_head = line;
    m_open.m_bContinued = bContinued;
    m_open.m_nOffset = origin.nOffset;
    m_open.m_nKey = bContinued ? m_nLastKey : m_clock.LastKey();
    // The first line already went out with the first piece, so a continued one holds only the
    // lines after it.
    if (!bContinued) m_open.AddFirstLine();
    m_openOrigin = origin;
    m_bOpen = true;
}

void CLinePipeline::OpenLine(const VESKLOG_ORIGIN& origin) {
    // The line taken apart becomes the record's head, and the head's old storage serves the
    // next line.
    m_open.Clear();
    // m_line holds the old head from here on, so callers read the new line from m_open.
    swap(m_open.m_head, m_line);
    const CLogLine& line = m_open.m_head;
    m_open.m_nKind = line.m_nKind == LINE_ENTRY ? RECORD_ENTRY : RECORD_TEXT;
    m_open.m_nOffset = origin.nOffset;
    m_open.m_nKey = m_clock.LastKey();
    m_open.AddFirstLine();
    m_openOrigin = origin;
    m_bOpen = true;
}

void CLinePipeline::Append(const std::string& strText, unsigned long long nLeftOut) {
    m_open.AddLine(strText);
    m_open.m_nLeftOut += nLeftOut;
}

// Does nothing without an open record, so it can be called at every possible end. A continued
// piece is not matched again but shares the decision on its first piece.
void CLinePipeline::Close() {
    if (!m_bOpen) return;
    m_bOpen = false;
    CLogRecord& record = m_open;
    if (record.m_bContinued) {
        if (m_bLastSelected) Select(record, m_openOrigin);
        return;
    }
    const bool bSelected = m_filter.Matches(record, m_clock);
    // Before the swap below, which takes the head out of the record.
    if (bSelected) Select(record, m_openOrigin);
    if (record.m_nKind == RECORD_ENTRY) {
        m_bContinuable = true;
        // The head goes on as the one that later lines continue; the record gets a new one
        // at the next Open.
        swap(m_lastHead, record.m_head);
        m_nLastKey = record.m_nKey;
        m_bLastSelected = bSelected;
    } else {
        m_bContinuable = false;
    }
}

// With nFrom 3, the first two selected records raise m_nCounted to 1 and 2 and are passed over;
// for the third, 2 < 2 fails and it goes out. Continued pieces do not count.
void CLinePipeline::Select(CLogRecord& record, const VESKLOG_ORIGIN& origin) {
    if (record.m_bContinued) {
        // Goes where the record it continues went.
        if (m_bLastPassedOver) return;
    } else if (m_options.nFrom > 1 && m_nCounted < m_options.nFrom - 1) {
        ++m_nCounted;
        m_bLastPassedOver = true;
        return;
    } else {
        ++m_nCounted;
        m_bLastPassedOver = false;
    }
    Pass(record, origin);
}

void CLinePipeline::Pass(const CLogRecord& record, const VESKLOG_ORIGIN& origin) {
    if (!m_bLive) {
        // -n N: kept until the first end of the data, the last N records only.
        const bool bRecord = record.m_nKind != RECORD_NOTICE && !record.m_bContinued;
        if (bRecord && m_options.nLast == 0) {
            m_bTailDropped = true;
            return;
        }
        if (record.m_bContinued && m_tail.empty()) return;
        m_tail.push_back({record, origin});
        m_nTailBytes += record.m_nBytes;
        if (bRecord) ++m_nTailRecords;
        // Only records count towards nLast. With nLast 2 and a tail of notice, B, C, adding D
        // makes three records: the notice goes without lowering the count, then B goes and leaves
        // two.
        while (m_nTailRecords > m_options.nLast) {
            const HELD& front = m_tail.front();
            if (front.record.m_nKind != RECORD_NOTICE && !front.record.m_bContinued) {
                --m_nTailRecords;
                m_bTailDropped = true;
            }
            m_nTailBytes -= front.record.m_nBytes;
            m_tail.pop_front();
            // The lines that continue a record dropped go with it.
            while (!m_tail.empty() && m_tail.front().record.m_bContinued) {
                m_nTailBytes -= m_tail.front().record.m_nBytes;
                m_tail.pop_front();
            }
        }
        return;
    }
    if (record.m_nKind == RECORD_NOTICE) {
        if (m_pRecords) m_pRecords->Notice(record, origin);
        return;
    }
    // Counted on delivery and for the first piece only, so records dropped from the tail enter
    // neither the count nor the statistics.
    if (!record.m_bContinued) {
        ++m_nSelected;
        if (m_pStats) m_pStats->Record(record);
    }
    if (m_pRecords) m_pRecords->Record(record, origin);
}

// Only before the first line is taken, and not with dated bounds, which are placed by the log's
// first dated line. On false, nLast is left as it was.
bool CLinePipeline::TailWindow(unsigned long long& nLast) const {
    if (!m_options.bLast || m_bLive || m_nLines > 0 || m_filter.HasDatedBounds()) return false;
    nLast = m_options.nLast;
    return true;
}

unsigned long long CLinePipeline::CountSelected(const char* p, size_t n) const {
    VESKLOG_PIPELINE_OPTIONS options;
    options.bNotices = false;
    CLinePipeline counter(options, m_filter, m_decoder, nullptr, nullptr, nullptr, m_strName);
    CLineSplitter splitter;
    splitter.Feed(p, n, 0, true, [&counter](const VESKLOG_LINE& line) { counter.Line(line); });
    // Closes the last record, which would otherwise be missing from the count.
    counter.EndOfData();
    return counter.Selected();
}

void CLinePipeline::EndOfData() {
    Close();
    // Noted at most once, and not for a log that has had no lines yet.
    if (!m_bLayoutNoted && m_nLines > 0 && !m_bLayoutSeen && m_pNotes) {
        m_bLayoutNoted = true;
        m_pNotes->Note((m_strName.empty() ? std::string() : m_strName + ": ") +
                       "no line has the layout of a VeskLib log (not a VeskLib log?)");
    }
    if (m_bLive) return;
    // Set before the loop below, or Pass would put the held records back into the tail. Later
    // records go straight out, and a later end of the data only closes the open record.
    m_bLive = true;
    // The notices before the first record kept belong to records that were dropped.
    while (m_bTailDropped && !m_tail.empty() && m_tail.front().record.m_nKind == RECORD_NOTICE)
        m_tail.pop_front();
    std::deque<HELD> tail;
    tail.swap(m_tail);
    m_nTailBytes = 0;
    m_nTailRecords = 0;
    for (const HELD& held : tail) Pass(held.record, held.origin);
}
