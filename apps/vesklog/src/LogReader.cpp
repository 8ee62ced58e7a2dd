// Reading one log file, once or following it across trims.

#include "LogReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The bytes before the position that are kept to find it again after a trim.
const size_t CONTEXT_BYTES = 4096;
// How many of them each look compares with the file.
const size_t CHECK_BYTES = 256;
// The head of a file that is read to find the notice lines of a trim.
const size_t HEAD_BYTES = 4096;
// The most that one look reads; more is read by the next poll, at once.
const size_t READ_BYTES = 4u << 20;
// How long a file that looks like a trim in the middle of its rewrite is given to finish.
const std::chrono::milliseconds SETTLE_TIME(250);
// The end of the file that is read first to find the last N records, and the most of it
// that is read so (it grows four times each round): where the last N records lie further
// back, the file is read from its start.
const unsigned long long START_WINDOW = 64 * 1024;
const unsigned long long START_WINDOW_MOST = 64ull << 20;

// The line at nStart of bytes, without its line end; nNext is the start of the next line,
// or npos when the line has no line end.
std::string LineAt(const std::string& bytes, size_t nStart, size_t& nNext) {
    const size_t nEnd = bytes.find('\n', nStart);
    if (nEnd == std::string::npos) {
        nNext = std::string::npos;
        return std::string();
    }
    nNext = nEnd + 1;
    size_t nLength = nEnd - nStart;
    if (nLength > 0 && bytes[nStart + nLength - 1] == '\r') --nLength;
    return bytes.substr(nStart, nLength);
}

}  // namespace

CLogReader::ACTION CLogReader::Note(const std::string& strText) {
    m_texts.push_back(strText);
    return {ACTION_NOTE, m_texts.size() - 1, 0, 0, 0, 0};
}

CLogReader::ACTION CLogReader::OwnLine(std::string&& strLine, unsigned long long nOffset,
                                       unsigned long long nLeftOut, unsigned long long nEnd) {
    m_texts.push_back(std::move(strLine));
    return {ACTION_LINE, m_texts.size() - 1, 0, nOffset, nLeftOut, nEnd};
}

void CLogReader::AddLine(const VESKLOG_LINE& line, std::vector<ACTION>& actions) {
    actions.push_back(
        OwnLine(std::string(line.p, line.n), line.nOffset, line.nLeftOut, line.nEnd));
}

void CLogReader::Feed() {
    // What the look read, from the place it was read at, into lines for the pipeline; the
    // place moves on over the lines taken.
    m_bFeed = false;
    const size_t nTaken =
        m_splitter.Feed(m_buffer.data(), m_buffer.size(), m_nPos, m_bFeedEnd,
                        [this](const VESKLOG_LINE& line) { m_pipeline.Line(line); });
    KeepContext(m_buffer.data(), nTaken);
    m_nPos += nTaken;
}

CLogReader::CLogReader(const std::string& strPath, const std::string& strName, CLineSink& sink,
                       CNoteSink& notes)
    : m_strName(strName), m_pipeline(sink), m_notes(notes), m_view(strPath) {}

void CLogReader::Restore(const VESKLOG_READ_MARK& mark) {
    // No start to make: the place is known.
    m_bStarting = false;
    m_bHaveFile = m_bEverOpened = true;
    m_id = mark.id;
    m_nPos = mark.nPos;
    m_context = mark.context;
}

int CLogReader::Poll(bool bFollow) {
    VESKLOG_FILE_LOOK look;
    std::string strError;
    const int nLook = m_view.BeginLook(look, strError);
    if (nLook == CLogFileView::LOOK_BUSY) return POLL_BUSY;
    if (nLook == CLogFileView::LOOK_FAILED) {
        m_strError = strError;
        return POLL_FAILED;
    }
    if (nLook == CLogFileView::LOOK_MISSING) {
        if (m_bStarting) {
            // Nothing was there at the start: the file that comes is all news.
            m_bStarting = false;
            m_pipeline.EndOfData();
        }
        if (m_bHaveFile) {
            m_bHaveFile = false;
            if (bFollow) m_notes.Note(m_strName + ": removed; waiting for it to come back");
        } else if (!m_bEverOpened && bFollow && !m_bToldWaiting) {
            m_bToldWaiting = true;
            m_notes.Note(m_strName + ": no such file yet; waiting for it");
        }
        return POLL_MISSING;
    }

    m_pipeline.SetSourceTime(look.tModified);
    const auto now = std::chrono::steady_clock::now();
    if (m_bLooked && look.nSize >= m_nLastSize) {
        const double dMillis = std::chrono::duration<double, std::milli>(now - m_lastLook).count();
        m_dBytesPerMilli = static_cast<double>(look.nSize - m_nLastSize) / std::max(dMillis, 0.1);
        if (look.nSize == m_nLastSize) m_nPauseCap = 1;  // quiet: measured afresh next time
    } else if (m_bLooked) {
        m_nPauseCap = 1;  // trimmed or replaced since the last look: its pace is not known
    }
    m_bLooked = true;
    m_lastLook = now;
    m_nLastSize = look.nSize;
    // The file is read while the look lasts; the lines are passed on once it has ended, so
    // that a slow terminal never keeps the file from a writer.
    m_actions.clear();
    m_texts.clear();
    const int nResult = Look(look, bFollow, m_actions);
    m_view.EndLook(look.bNameMoved);
    for (const ACTION& action : m_actions) {
        if (action.nKind == ACTION_NOTE ||
            (action.nKind == ACTION_GAP && !m_pipeline.Gap(action.nEnd))) {
            // A gap is the sink's to tell, where it can (--forward sends it on).
            m_notes.Note(m_texts[action.nStart]);
            continue;
        }
        if (action.nKind == ACTION_GAP) continue;
        VESKLOG_LINE line;
        line.p = m_texts[action.nStart].data();
        line.n = m_texts[action.nStart].size();
        line.nOffset = action.nOffset;
        line.nLeftOut = action.nLeftOut;
        line.nEnd = action.nEnd;
        m_pipeline.Line(line);
    }
    if (m_bFeed) Feed();
    // All there is has been read (for now), or all that was there at the start: the last
    // record is complete.
    if ((nResult != POLL_MORE && nResult != POLL_BUSY) || m_bStartEnded) m_pipeline.EndOfData();
    m_bStartEnded = false;
    return nResult;
}

int CLogReader::Look(const VESKLOG_FILE_LOOK& look, bool bFollow, std::vector<ACTION>& actions) {
    const bool bNewFile = !m_bHaveFile || look.id != m_id;
    if (bNewFile || look.nSize < m_nPos || !ContextHolds()) {
        const int nResult = Resync(look, bNewFile, actions);
        if (nResult != POLL_READ) return nResult;
    } else {
        m_bSettling = false;
    }
    return ReadNew(look, bFollow, actions);
}

bool CLogReader::ContextHolds() {
    if (m_context.empty() || m_nPos < m_context.size()) return m_context.empty();
    const size_t n = std::min(m_context.size(), CHECK_BYTES);
    std::string bytes;
    return m_view.ReadAt(m_nPos - n, n, bytes) &&
           bytes.compare(0, std::string::npos, m_context, m_context.size() - n, n) == 0;
}

void CLogReader::KeepContext(const char* p, size_t n) {
    // From a line start: the first one in the last CONTEXT_BYTES, or the start of the last
    // line when that line alone is longer (up to the line cap); the last CONTEXT_BYTES
    // bytes of a line longer than that.
    if (n >= CONTEXT_BYTES + m_splitter.Cap()) {
        m_context.clear();
        const size_t nSkip = n - CONTEXT_BYTES - m_splitter.Cap();
        p += nSkip;
        n -= nSkip;
    }
    m_context.append(p, n);
    if (m_context.size() <= CONTEXT_BYTES) return;
    size_t nFrom = m_context.find('\n', m_context.size() - CONTEXT_BYTES - 1);
    if (nFrom == std::string::npos || nFrom + 1 >= m_context.size()) {
        nFrom = m_context.size() >= 2 ? m_context.rfind('\n', m_context.size() - 2) : 0;
        nFrom = nFrom == std::string::npos ? 0 : nFrom + 1;
        if (m_context.size() - nFrom > m_splitter.Cap()) nFrom = m_context.size() - CONTEXT_BYTES;
    } else {
        ++nFrom;
    }
    m_context.erase(0, nFrom);
}

bool CLogReader::Settled(bool bUnfinished, unsigned long long nSize) {
    if (!bUnfinished) {
        m_bSettling = false;
        return true;
    }
    // The time runs from the first look that found the file in this state: a file that
    // changed since (or a wait of an earlier trim) starts it again.
    const auto now = std::chrono::steady_clock::now();
    if (!m_bSettling || nSize != m_nSettleSize) {
        m_bSettling = true;
        m_nSettleSize = nSize;
        m_settleStart = now;
    }
    if (now - m_settleStart < SETTLE_TIME) return false;
    m_bSettling = false;
    return true;
}

CLogReader::HEAD CLogReader::ReadHead(const std::string& bytes) {
    HEAD head;
    size_t nNext = 0;
    long long nUnused;
    if (VeskParseNotice(LineAt(bytes, 0, nNext), head.nLimitKBytes, nUnused) != LINE_NOTICE_1 ||
        nNext == std::string::npos)
        return head;
    const size_t nSecond = nNext;
    if (VeskParseNotice(LineAt(bytes, nSecond, nNext), head.nOldKBytes, head.nKeptKBytes) !=
            LINE_NOTICE_2 ||
        nNext == std::string::npos)
        return head;
    head.bNotices = true;
    head.nLength = nNext;
    // The empty line that ends the notices.
    size_t nAfter = 0;
    if (LineAt(bytes, nNext, nAfter).empty() && nAfter != std::string::npos) head.nLength = nAfter;
    return head;
}

bool CLogReader::FindResume(const std::string& snapshot, size_t nStart, const std::string& context,
                            size_t& nResume) {
    // The kept tail starts at a line boundary. Where the lines read end in it, the bytes
    // before that point are the end of the context (all of it, or, when the cut fell inside
    // the context, the part of it from a line start on). The first such point wins.
    const char* pTail = snapshot.data() + nStart;
    const size_t nTail = snapshot.size() - nStart;
    const size_t nContext = context.size();
    for (size_t nEnd = 0; nEnd < nTail;) {
        const void* pLineEnd = memchr(pTail + nEnd, '\n', nTail - nEnd);
        if (pLineEnd == nullptr) break;
        nEnd = static_cast<size_t>(static_cast<const char*>(pLineEnd) - pTail) + 1;
        const size_t nSame = std::min(nEnd, nContext);
        if (nSame < nContext && context[nContext - nSame - 1] != '\n') continue;
        if (memcmp(pTail + nEnd - nSame, context.data() + nContext - nSame, nSame) == 0) {
            nResume = nStart + nEnd;
            return true;
        }
    }
    return false;
}

bool CLogReader::Unfinished(const HEAD& notices, unsigned long long nSize) {
    // A trim in place writes the notices and the kept tail, then cuts the file: while the
    // file still has the old length the notice gives, the rewrite may not be finished.
    return notices.bNotices && static_cast<long long>(nSize >> 10) == notices.nOldKBytes &&
           nSize >= notices.nLength &&
           static_cast<long long>((nSize - notices.nLength) >> 10) != notices.nKeptKBytes;
}

int CLogReader::Resync(const VESKLOG_FILE_LOOK& look, bool bNewFile, std::vector<ACTION>& actions) {
    std::string head;
    if (!m_view.ReadAt(0, static_cast<size_t>(std::min<unsigned long long>(look.nSize, HEAD_BYTES)),
                       head))
        return Failed();
    const HEAD notices = ReadHead(head);
    if (notices.bNotices && notices.nLimitKBytes > 0)
        m_nLimitBytes = static_cast<unsigned long long>(notices.nLimitKBytes) << 10;
    if (!Settled(Unfinished(notices, look.nSize), look.nSize)) return POLL_BUSY;

    m_bHaveFile = m_bEverOpened = true;
    m_id = look.id;
    if (m_bStarting && m_context.empty() && m_nPos == 0) return StartFile(look);
    // The file changed before all of the first look was read: what was there at the start
    // ends here.
    if (m_bStarting) EndStart();
    if (m_context.empty()) {
        // Nothing read yet: everything is new, notices included.
        m_nPos = 0;
        return POLL_READ;
    }

    // A line cut at the cap that was being passed over ends where the file changed.
    m_splitter.Finish([&](const VESKLOG_LINE& line) { AddLine(line, actions); });
    if (!notices.bNotices) return ReadAnew(bNewFile, actions);

    std::string snapshot;
    const int nSnapshot = TakeSnapshot(look, head, notices, snapshot);
    if (nSnapshot != POLL_READ) return nSnapshot;
    ++m_nTrims;
    PassNotices(snapshot, notices, actions);
    ResumeAfterTrim(snapshot, notices, actions);
    return POLL_READ;
}

int CLogReader::Failed() {
    m_strError = strerror(EIO);
    return POLL_FAILED;
}

int CLogReader::StartFile(const VESKLOG_FILE_LOOK& look) {
    // The first look: read up to its length, from the last N records on for -n N.
    m_nStartEnd = look.nSize;
    return StartAt(StartPosition(look.nSize)) ? POLL_READ : Failed();
}

int CLogReader::ReadAnew(bool bNewFile, std::vector<ACTION>& actions) {
    // Not a trim of the library (no notices at its head): the file is read from its start.
    actions.push_back(
        Note(m_strName + (bNewFile ? ": replaced by another file; reading it from the start"
                                   : ": truncated; reading it from the start")));
    m_nPos = 0;
    m_context.clear();
    return POLL_READ;
}

int CLogReader::TakeSnapshot(const VESKLOG_FILE_LOOK& look, const std::string& head,
                             const HEAD& notices, std::string& snapshot) {
    // Natively the reader takes no lock, so the next trim may start while the file is read,
    // and its notices may read exactly as the last one's. The file is read twice and its
    // length taken again: reads that differ, a file that got shorter since the look, or a
    // length that says a rewrite is under way mean the snapshot may mix the file before
    // and after a trim, and the look is busy.
    std::string check;
    unsigned long long nNow = 0;
    if (!m_view.ReadAt(0, static_cast<size_t>(look.nSize), snapshot) ||
        !m_view.ReadAt(0, static_cast<size_t>(look.nSize), check) || !m_view.Length(nNow))
        return Failed();
    if (check != snapshot || snapshot.compare(0, head.size(), head) != 0 || nNow < look.nSize)
        return POLL_BUSY;
    if (nNow != look.nSize && !Settled(Unfinished(notices, nNow), nNow)) return POLL_BUSY;
    return POLL_READ;
}

void CLogReader::PassNotices(const std::string& snapshot, const HEAD& notices,
                             std::vector<ACTION>& actions) {
    // The notices are news: shown (and counted) as the lines they are.
    for (size_t nAt = 0; nAt < notices.nLength;) {
        size_t nNext = 0;
        std::string strLine = LineAt(snapshot, nAt, nNext);
        if (nNext == std::string::npos) break;
        actions.push_back(OwnLine(std::move(strLine), nAt, 0, nNext));
        nAt = nNext;
    }
}

void CLogReader::ResumeAfterTrim(const std::string& snapshot, const HEAD& notices,
                                 std::vector<ACTION>& actions) {
    // After the last line read, where the kept tail still holds it; else at the tail's
    // start, after saying that lines are missing.
    size_t nResume = 0;
    if (FindResume(snapshot, notices.nLength, m_context, nResume)) {
        m_nPos = nResume;
    } else {
        ++m_nGaps;
        ACTION gap =
            Note(m_strName + ": trimmed before all of it was read: lines are missing here");
        // The trim dropped about old less kept; what was read of that is not missing.
        const unsigned long long nDropped =
            notices.nOldKBytes > notices.nKeptKBytes
                ? static_cast<unsigned long long>(notices.nOldKBytes - notices.nKeptKBytes) << 10
                : 0;
        gap.nKind = ACTION_GAP;
        gap.nEnd = nDropped > m_nPos ? nDropped - m_nPos : 0;
        actions.push_back(gap);
        m_nPos = notices.nLength;
    }
    m_context.clear();
    KeepContext(snapshot.data(), static_cast<size_t>(m_nPos));
}

int CLogReader::NextPauseMillis(int nMost) {
    int nPause = std::min(nMost, m_nPauseCap);
    if (m_dBytesPerMilli > 0) {
        const double dQuarter = static_cast<double>(std::max(m_nLimitBytes, m_nLastSize)) / 4;
        const double dSafe = dQuarter / m_dBytesPerMilli;
        if (dSafe < nPause) nPause = static_cast<int>(dSafe);
    }
    m_nPauseCap = std::min(nMost, std::max(nPause, 1) * 2);
    return nPause;
}

void CLogReader::EndStart() {
    m_bStarting = false;
    m_bStartEnded = true;
}

unsigned long long CLogReader::StartPosition(unsigned long long nEnd) {
    unsigned long long nLast = 0;
    if (nEnd == 0 || !m_pipeline.TailWindow(nLast)) return 0;
    std::string bytes;
    for (unsigned long long nWindow = START_WINDOW;; nWindow *= 4) {
        const unsigned long long nFrom = nEnd > nWindow ? nEnd - nWindow : 0;
        if (nFrom > 0 && nWindow > START_WINDOW_MOST) return 0;
        if (!m_view.ReadAt(nFrom, static_cast<size_t>(nEnd - nFrom), bytes)) return 0;
        // The whole lines of the window: from the first line start in it to its last line
        // feed (a line still being written at the end is news).
        size_t nFirst = 0;
        if (nFrom > 0) {
            const size_t nFeed = bytes.find('\n');
            if (nFeed == std::string::npos) continue;
            nFirst = nFeed + 1;
        }
        const size_t nLastFeed = bytes.rfind('\n');
        if (nLastFeed == std::string::npos || nLastFeed < nFirst) {
            if (nFrom == 0) return 0;
            continue;
        }
        if (nLast == 0) return nFrom + nLastFeed + 1;
        if (nFrom == 0) return 0;
        // One more than N: the first record of the window may be the end of a longer one.
        if (m_pipeline.CountSelected(bytes.data() + nFirst, nLastFeed + 1 - nFirst) > nLast)
            return nFrom + nFirst;
    }
}

bool CLogReader::StartAt(unsigned long long nPos) {
    m_nPos = nPos;
    m_context.clear();
    if (nPos == 0) return true;
    // The bytes before the place, to find it again after a trim: from a line start, which
    // KeepContext finds in what it is given (or the file's start).
    const unsigned long long nBefore = std::min<unsigned long long>(nPos, 2 * CONTEXT_BYTES);
    std::string bytes;
    if (!m_view.ReadAt(nPos - nBefore, static_cast<size_t>(nBefore), bytes) ||
        bytes.size() != nBefore)
        return false;
    KeepContext(bytes.data(), bytes.size());
    return true;
}

int CLogReader::ReadNew(const VESKLOG_FILE_LOOK& look, bool bFollow, std::vector<ACTION>& actions) {
    const auto take = [&](const VESKLOG_LINE& line) { AddLine(line, actions); };
    // At the start, the file is read up to the length its first look found.
    const unsigned long long nEnd = m_bStarting ? std::min(look.nSize, m_nStartEnd) : look.nSize;
    if (nEnd <= m_nPos) {
        // Reading once to the end: a line cut at the cap ends with the file.
        if (!bFollow) m_splitter.Finish(take);
        if (m_bStarting) {
            EndStart();
            if (bFollow && look.nSize > nEnd) return POLL_MORE;
        }
        return POLL_READ;
    }
    const unsigned long long nLeft = nEnd - m_nPos;
    const size_t nWant = static_cast<size_t>(std::min<unsigned long long>(nLeft, READ_BYTES));
    std::string& bytes = m_buffer;
    if (!m_view.ReadAt(m_nPos, nWant, bytes)) return Failed();
    // The bytes before the position compared again after the read: a trim that rewrote
    // them meanwhile may have moved what was read.
    if (!ContextHolds()) return POLL_BUSY;

    // The bytes are taken apart into lines once the look has ended (Feed). Reading once to
    // the end: a last line without its line end is a line too.
    m_bFeed = true;
    m_bFeedEnd = !bFollow && nWant == nLeft;
    if (m_bStarting && nWant == nLeft) {
        // All that the first look found is read (but a last line still being written).
        EndStart();
        return bFollow && look.nSize > nEnd ? POLL_MORE : POLL_READ;
    }
    return bytes.size() < nLeft && nWant < nLeft ? POLL_MORE : POLL_READ;
}
