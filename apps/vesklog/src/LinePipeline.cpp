// The way of one line from its bytes to a record, and of a record to the output.

#include "LinePipeline.h"

#include "LineTime.h"

CLinePipeline::CLinePipeline(const VESKLOG_PIPELINE_OPTIONS& options, const CLineFilter& filter,
                             const CTextDecoder& decoder, CRecordSink* pOutput, CLogStats* pStats,
                             CNoteSink* pNotes, const std::string& strName)
    : m_options(options),
      m_filter(filter),
      m_decoder(decoder),
      m_pOutput(pOutput),
      m_pStats(pStats),
      m_pNotes(pNotes),
      m_strName(strName) {
    m_bLive = !m_options.bLast;
}

void CLinePipeline::Line(const VESKLOG_RAW_LINE& line) {
    VESKLOG_ORIGIN origin;
    origin.pstrFile = &m_strName;
    origin.nOffset = line.nOffset;
    origin.tSource = m_bSourceTime ? m_tSource : VeskNowSeconds();
    Take(line.bytes, line.nLeftOut, origin);
}

void CLinePipeline::Line(const std::string& bytes, unsigned long nPid) {
    VESKLOG_ORIGIN origin;
    origin.bPid = true;
    origin.nPid = nPid;
    origin.tSource = VeskNowSeconds();
    Take(bytes, 0, origin);
}

void CLinePipeline::Take(const std::string& bytes, unsigned long long nLeftOut,
                         const VESKLOG_ORIGIN& origin) {
    ++m_nLines;
    std::string strText = m_decoder.Decode(bytes);
    if (nLeftOut > 0) strText += VeskCutMarker(nLeftOut);
    m_line.Parse(strText);
    if (m_bAfterNotice) {
        m_bAfterNotice = false;
        if (m_line.m_strText.empty()) return;
    }
    switch (m_line.m_nKind) {
        case LINE_NOTICE_1:
        case LINE_NOTICE_2: {
            m_bLayoutSeen = true;
            Close();
            m_bContinuable = false;
            if (m_line.m_nKind == LINE_NOTICE_1 && m_pStats) m_pStats->Trim();
            m_bAfterNotice = m_line.m_nKind == LINE_NOTICE_2;
            if (!m_options.bNotices) return;
            CLogRecord notice;
            notice.m_nKind = RECORD_NOTICE;
            notice.m_head = m_line;
            notice.m_lines.push_back(m_line.m_strText);
            notice.m_nOffset = origin.nOffset;
            notice.m_nBytes = m_line.m_strText.size();
            Pass(notice, origin);
            return;
        }
        case LINE_ENTRY:
            m_bLayoutSeen = true;
            Close();
            if (m_line.m_bTimeKnown) m_clock.Observe(m_line.m_time);
            Open(m_line, false, origin);
            m_open.m_nLeftOut = nLeftOut;
            return;
        default:
            if (m_bOpen) {
                if (m_open.m_nBytes + m_line.m_strText.size() > VESKLOG_RECORD_BYTES ||
                    m_open.m_lines.size() >= VESKLOG_RECORD_LINES) {
                    // Too long to wait for its end: passed on, and continued.
                    Close();
                    Open(m_lastHead, true, origin);
                }
                Append(m_line.m_strText, nLeftOut);
                return;
            }
            if (m_bContinuable) {
                Open(m_lastHead, true, origin);
                Append(m_line.m_strText, nLeftOut);
                return;
            }
            // Text that continues no log line: a record of its own.
            Open(m_line, false, origin);
            m_open.m_nKind = RECORD_TEXT;
            m_open.m_nLeftOut = nLeftOut;
            Close();
            return;
    }
}

void CLinePipeline::Open(const CLogLine& line, bool bContinued, const VESKLOG_ORIGIN& origin) {
    m_open = CLogRecord();
    m_open.m_nKind = line.m_nKind == LINE_ENTRY ? RECORD_ENTRY : RECORD_TEXT;
    m_open.m_head = line;
    m_open.m_bContinued = bContinued;
    m_open.m_nOffset = origin.nOffset;
    m_open.m_nKey = bContinued ? m_nLastKey : m_clock.LastKey();
    if (!bContinued) {
        m_open.m_lines.push_back(line.m_strText);
        m_open.m_nBytes = line.m_strText.size();
    }
    m_openOrigin = origin;
    m_bOpen = true;
}

void CLinePipeline::Append(const std::string& strText, unsigned long long nLeftOut) {
    m_open.m_lines.push_back(strText);
    m_open.m_nBytes += strText.size();
    m_open.m_nLeftOut += nLeftOut;
}

void CLinePipeline::Close() {
    if (!m_bOpen) return;
    m_bOpen = false;
    CLogRecord& record = m_open;
    if (record.m_bContinued) {
        if (m_bLastSelected) Select(record, m_openOrigin);
        m_open = CLogRecord();
        return;
    }
    const bool bSelected = m_filter.Matches(record, m_clock);
    if (record.m_nKind == RECORD_ENTRY) {
        m_bContinuable = true;
        m_lastHead = record.m_head;
        m_nLastKey = record.m_nKey;
        m_bLastSelected = bSelected;
    } else {
        m_bContinuable = false;
    }
    if (bSelected) Select(record, m_openOrigin);
    m_open = CLogRecord();
}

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
        if (m_pOutput) m_pOutput->Notice(record, origin);
        return;
    }
    if (!record.m_bContinued) {
        ++m_nSelected;
        if (m_pStats) m_pStats->Record(record);
    }
    if (m_pOutput) m_pOutput->Record(record, origin);
}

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
    splitter.Feed(p, n, 0, true, [&counter](const VESKLOG_RAW_LINE& line) { counter.Line(line); });
    counter.EndOfData();
    return counter.Selected();
}

void CLinePipeline::EndOfData() {
    Close();
    if (!m_bLayoutNoted && m_nLines > 0 && !m_bLayoutSeen && m_pNotes) {
        m_bLayoutNoted = true;
        m_pNotes->Note((m_strName.empty() ? std::string() : m_strName + ": ") +
                       "no line has the layout of a VeskLib log (not a VeskLib log?)");
    }
    if (m_bLive) return;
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
