// The way of one line from its bytes to the output.

#include "LinePipeline.h"

CLinePipeline::CLinePipeline(const CLineFilter& filter, const CTextDecoder& decoder,
                             CLineOutput* pOutput, CLogStats* pStats, bool bNotices,
                             const std::string& strName)
    : m_filter(filter),
      m_decoder(decoder),
      m_pOutput(pOutput),
      m_pStats(pStats),
      m_bNotices(bNotices),
      m_strName(strName) {}

void CLinePipeline::Line(const std::string& bytes, unsigned long long nOffset) {
    VESKLOG_ORIGIN origin;
    origin.pstrFile = &m_strName;
    origin.nOffset = nOffset;
    Take(bytes, origin);
}

void CLinePipeline::Line(const std::string& bytes, unsigned long nPid) {
    VESKLOG_ORIGIN origin;
    origin.bPid = true;
    origin.nPid = nPid;
    Take(bytes, origin);
}

void CLinePipeline::Take(const std::string& bytes, const VESKLOG_ORIGIN& origin) {
    m_line.Parse(m_decoder.Decode(bytes));
    if (m_bAfterNotice) {
        m_bAfterNotice = false;
        if (m_line.m_strText.empty()) return;
    }
    switch (m_line.m_nKind) {
        case LINE_NOTICE_1:
        case LINE_NOTICE_2:
            if (m_line.m_nKind == LINE_NOTICE_1 && m_pStats) m_pStats->Trim();
            m_bAfterNotice = m_line.m_nKind == LINE_NOTICE_2;
            m_bInEntry = false;
            if (m_bNotices && m_pOutput) m_pOutput->Notice(m_line, origin);
            return;
        case LINE_ENTRY:
            if (m_line.m_bTimeKnown) m_clock.Observe(m_line.m_time);
            m_bInEntry = true;
            m_bEntrySelected = m_filter.Matches(m_line, m_clock);
            m_entry = m_line;
            if (!m_bEntrySelected) return;
            ++m_nSelected;
            if (m_pStats) m_pStats->Entry(m_line, m_clock);
            if (m_pOutput) m_pOutput->Line(m_line, nullptr, origin);
            return;
        default:
            if (m_bInEntry) {
                if (!m_bEntrySelected) return;
                ++m_nSelected;
                if (m_pOutput) m_pOutput->Line(m_line, &m_entry, origin);
                return;
            }
            if (!m_filter.Matches(m_line, m_clock)) return;
            ++m_nSelected;
            if (m_pStats) m_pStats->Other();
            if (m_pOutput) m_pOutput->Line(m_line, nullptr, origin);
            return;
    }
}
