// vesklog --forward: following logs into a syslog collector.

#include "Forwarder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "ForwardSocket.h"
#include "ForwardState.h"
#include "ForwardTransport.h"
#include "LineFilter.h"
#include "LineTime.h"
#include "LogReader.h"
#include "Platform.h"
#include "SyslogMessage.h"
#include "VeskLogApp.h"
#include "VeskLogRun.h"

namespace {

// The bytes before a record's end that its mark keeps, to find it again after a trim.
const size_t CONTEXT_BYTES = 1024;
// The raw lines kept for the marks of the records being put together: more than the
// largest record (LogLine.h), so that a record's lines are always at hand.
const size_t RAW_BYTES = 2 * VESKLOG_RECORD_BYTES;
// The longest message sent; a record beyond it is cut (RELP collectors refuse frames
// larger than they take, and would refuse it again on every retry).
const size_t MESSAGE_BYTES = 64 * 1024;
// The pause between connection attempts: from the first to the last, doubling.
const std::chrono::milliseconds FIRST_PAUSE(250);
const std::chrono::milliseconds LAST_PAUSE(10000);
// A RELP session that has been idle this long is closed in good order, so that its last
// records count as delivered (and the state says so) without waiting for more.
const std::chrono::milliseconds IDLE_FINISH(1000);

typedef std::chrono::steady_clock CLOCK;

std::string Seconds(std::chrono::milliseconds pause) {
    char szText[32];
    snprintf(szText, sizeof(szText), "%g s", static_cast<double>(pause.count()) / 1000);
    return szText;
}

// A message cut to MESSAGE_BYTES at a character's start, with the marker of what was left
// out.
std::string Bounded(const std::string& strMessage) {
    if (strMessage.size() <= MESSAGE_BYTES) return strMessage;
    const size_t nRoom = MESSAGE_BYTES - 64;
    size_t nCut = nRoom;
    while (nCut > 0 && (static_cast<unsigned char>(strMessage[nCut]) & 0xC0) == 0x80) --nCut;
    return strMessage.substr(0, nCut) + VeskCutMarker(strMessage.size() - nCut);
}

class CForwarder;

// What waits to be delivered: a record's message, or that of a gap.
struct FORWARD_ENTRY {
    size_t nSource = 0;
    std::string strMessage;
    VESKLOG_READ_MARK mark;  // the place after it
    std::string strTime;     // the record's time as the log shows it (empty for a gap)
    bool bRecord = true;
};

// One followed log: its reader, its pipeline, and the marks of its records.
class CForwardSource : public CLineSink, public CRecordSink {
public:
    CForwardSource(CForwarder& forwarder, size_t nIndex, const std::string& strFile, CRun& run,
                   const VESKLOG_SYSLOG_HEADER& header);

    // Goes on after the place of an earlier run.
    void Restore(const VESKLOG_LOG_STATE& state);
    CLogReader& Reader() { return *m_pReader; }
    const std::string& Name() const { return m_strName; }
    VESKLOG_LOG_STATE& State() { return m_state; }

    void Line(const VESKLOG_RAW_LINE& line) override;
    void EndOfData() override;
    void SetSourceTime(long long tSource) override { m_pPipeline->SetSourceTime(tSource); }
    bool Gap(unsigned long long nBytes) override;
    void Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) override;
    void Notice(const CLogRecord&, const VESKLOG_ORIGIN&) override {}

private:
    struct RAW {
        unsigned long long nOffset;
        unsigned long long nEnd;
        std::string bytes;  // with its line end, when bWhole
        bool bWhole;
    };

    VESKLOG_READ_MARK MarkAfter(const CLogRecord& record);
    VESKLOG_READ_MARK MarkAtEnd() const;
    void Push(size_t nFirst);
    void SendGap(const std::string& strBefore, const std::string& strTimestamp);

    CForwarder& m_forwarder;
    size_t m_nIndex;
    std::string m_strName;
    CRun& m_run;
    VESKLOG_SYSLOG_HEADER m_header;
    CLinePipeline* m_pPipeline;
    std::unique_ptr<CLogReader> m_pReader;
    VESKLOG_LOG_STATE m_state;  // as delivered

    std::deque<RAW> m_raw;  // the latest lines, in the order of the file
    size_t m_nRawBytes = 0;
    std::string m_strLastTime;  // of the last record read
    std::string m_strLastStamp;
    bool m_bGap = false;  // a gap waits for the record after it
    unsigned long long m_nGapBytes = 0;
    VESKLOG_READ_MARK m_gapMark;
};

class CForwarder {
public:
    CForwarder(const VESKLOG_FORWARD_OPTIONS& forward, CRun& run)
        : m_forward(forward), m_run(run), m_pause(FIRST_PAUSE) {}

    int Run();
    void Queue(FORWARD_ENTRY&& entry) { m_queue.push_back(std::move(entry)); }

private:
    bool Connect();
    void Failed(const std::string& strWhat, const std::string& strWhy);
    bool SendQueued();
    void TakeDelivered();
    void SaveState(bool bAlways);
    // One look at every log; true when there may be more at once (records were read, or a
    // look must be tried again).
    bool PollSources(bool& bError);
    void Note(const std::string& strText) { m_run.Notes().Note(strText); }

    const VESKLOG_FORWARD_OPTIONS& m_forward;
    CRun& m_run;
    std::unique_ptr<CForwardTransport> m_pTransport;
    CForwardState m_state;
    bool m_bState = false;
    std::vector<std::unique_ptr<CForwardSource>> m_sources;
    std::vector<bool> m_abFailed;

    std::deque<FORWARD_ENTRY> m_queue;
    size_t m_nSent = 0;                   // entries at the queue's front sent on this connection
    unsigned long long m_nTaken = 0;      // of the transport's delivered count
    unsigned long long m_nSinceSave = 0;  // records delivered since the state was saved
    bool m_bStateFailed = false;

    bool m_bConnected = false;
    bool m_bParked = false;  // closed in good order for idleness, not for a failure
    bool m_bEverConnected = false;
    bool m_bFailing = false;  // the last attempt failed: say so when it works again
    CLOCK::time_point m_nextTry;
    std::chrono::milliseconds m_pause;
    CLOCK::time_point m_lastSend;
};

CForwardSource::CForwardSource(CForwarder& forwarder, size_t nIndex, const std::string& strFile,
                               CRun& run, const VESKLOG_SYSLOG_HEADER& header)
    : m_forwarder(forwarder), m_nIndex(nIndex), m_strName(strFile), m_run(run), m_header(header) {
    m_pPipeline = run.Pipeline(strFile, *this);
    m_pReader.reset(new CLogReader(strFile, strFile, *this, run.Notes()));
}

void CForwardSource::Restore(const VESKLOG_LOG_STATE& state) {
    m_state = state;
    m_strLastTime = state.strLastTime;
    m_pReader->Restore(state.mark);
    // The bytes before the place are the context of the first records read after it.
    if (!state.mark.context.empty() && state.mark.nPos >= state.mark.context.size()) {
        m_raw.push_back({state.mark.nPos - state.mark.context.size(), state.mark.nPos,
                         state.mark.context, true});
        m_nRawBytes = state.mark.context.size();
    }
}

void CForwardSource::Line(const VESKLOG_RAW_LINE& line) {
    // Lines that do not follow the last one come from another file or after a trim: the
    // bytes before them are others now.
    if (!m_raw.empty() && m_raw.back().nEnd != line.nOffset) {
        m_raw.clear();
        m_nRawBytes = 0;
    }
    RAW raw{line.nOffset, line.nEnd, std::string(), false};
    const unsigned long long nLength = line.bytes.size();
    if (line.nLeftOut == 0 && line.nEnd >= line.nOffset + nLength &&
        line.nEnd - line.nOffset - nLength <= 2) {
        const unsigned long long nLineEnd = line.nEnd - line.nOffset - nLength;
        raw.bytes = line.bytes + (nLineEnd == 2 ? "\r\n" : nLineEnd == 1 ? "\n" : "");
        raw.bWhole = true;
    }
    m_nRawBytes += raw.bytes.size();
    m_raw.push_back(std::move(raw));
    while (m_nRawBytes > RAW_BYTES && m_raw.size() > 1) {
        m_nRawBytes -= m_raw.front().bytes.size();
        m_raw.pop_front();
    }
    m_pPipeline->Line(line);
}

void CForwardSource::EndOfData() {
    m_pPipeline->EndOfData();
    // A gap with no record read after it yet is sent as it is.
    if (m_bGap) SendGap(std::string(), m_strLastStamp);
}

VESKLOG_READ_MARK CForwardSource::MarkAtEnd() const {
    VESKLOG_READ_MARK mark;
    mark.id = m_pReader->FileId();
    if (m_raw.empty()) return mark;
    mark.nPos = m_raw.back().nEnd;
    for (size_t i = m_raw.size(); i-- > 0 && m_raw[i].bWhole;) {
        if (!mark.context.empty() && mark.context.size() + m_raw[i].bytes.size() > CONTEXT_BYTES)
            break;
        mark.context.insert(0, m_raw[i].bytes);
    }
    return mark;
}

VESKLOG_READ_MARK CForwardSource::MarkAfter(const CLogRecord& record) {
    // The record's lines are the newest ones from its offset on (a trim starts the offsets
    // again: the newest wins).
    const size_t nLines = std::max<size_t>(1, record.m_lines.size());
    size_t nFirst = m_raw.size();
    for (size_t i = m_raw.size(); i-- > 0;) {
        if (m_raw[i].nOffset == record.m_nOffset) {
            nFirst = i;
            break;
        }
    }
    VESKLOG_READ_MARK mark;
    mark.id = m_pReader->FileId();
    if (nFirst == m_raw.size() || nFirst + nLines > m_raw.size()) {
        // Not at hand (which the bounds above rule out): the place before the record, so that
        // a later run sends it again rather than skip it.
        mark.nPos = record.m_nOffset;
        return mark;
    }
    const size_t nLast = nFirst + nLines - 1;
    mark.nPos = m_raw[nLast].nEnd;
    for (size_t i = nLast + 1; i-- > 0 && m_raw[i].bWhole;) {
        if (!mark.context.empty() && mark.context.size() + m_raw[i].bytes.size() > CONTEXT_BYTES)
            break;
        mark.context.insert(0, m_raw[i].bytes);
    }
    Push(nFirst);
    return mark;
}

// Gives up the lines before nFirst that the contexts no longer need.
void CForwardSource::Push(size_t nFirst) {
    size_t nDrop = 0;
    size_t nBefore = 0;
    for (size_t i = nFirst; i-- > 0;) {
        if (nBefore >= CONTEXT_BYTES) {
            nDrop = i + 1;
            break;
        }
        nBefore += m_raw[i].bytes.size();
    }
    for (size_t i = 0; i < nDrop; ++i) {
        m_nRawBytes -= m_raw.front().bytes.size();
        m_raw.pop_front();
    }
}

bool CForwardSource::Gap(unsigned long long nBytes) {
    // The notices before the gap have closed the record before it: what comes next is the
    // kept tail, from the place after the notices.
    m_bGap = true;
    m_nGapBytes = nBytes;
    m_gapMark = MarkAtEnd();
    return true;
}

void CForwardSource::SendGap(const std::string& strBefore, const std::string& strTimestamp) {
    m_bGap = false;
    VESKLOG_GAP gap;
    gap.strLog = m_strName;
    gap.strAfter = m_strLastTime;
    gap.strBefore = strBefore;
    gap.nBytes = m_nGapBytes;
    VESKLOG_TIME after, before;
    if (VeskParseLineTime(gap.strAfter.c_str(), gap.strAfter.size(), after) &&
        VeskParseLineTime(gap.strBefore.c_str(), gap.strBefore.size(), before)) {
        // The log has no year: a later time of day before an earlier one is the next year.
        gap.nMillis = CLineClock::Key(0, before) - CLineClock::Key(0, after);
        if (gap.nMillis < 0) gap.nMillis = CLineClock::Key(1, before) - CLineClock::Key(0, after);
    }
    m_run.Notes().Note(VeskGapText(gap));
    m_run.Stats().Gap(gap.nMillis, gap.nBytes);
    FORWARD_ENTRY entry;
    entry.nSource = m_nIndex;
    entry.strMessage = VeskSyslogGap(m_header, strTimestamp.empty() ? "-" : strTimestamp, gap);
    entry.mark = m_gapMark;
    entry.strTime = m_strLastTime;
    entry.bRecord = false;
    m_forwarder.Queue(std::move(entry));
}

void CForwardSource::Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) {
    const CLogLine& head = record.m_head;
    std::string strStamp = "-";
    if (head.m_nKind == LINE_ENTRY && head.m_bTimeKnown) {
        strStamp = VeskLineTimestamp(head.m_time, origin.tSource);
        if (strStamp.empty()) strStamp = "-";
    }
    const std::string strTime = head.m_nKind == LINE_ENTRY ? head.m_strTime : std::string();
    if (m_bGap) SendGap(strTime, strStamp);
    FORWARD_ENTRY entry;
    entry.nSource = m_nIndex;
    entry.strMessage = Bounded(VeskSyslogRecord(m_header, record, strStamp));
    entry.mark = MarkAfter(record);
    entry.strTime = strTime.empty() ? m_strLastTime : strTime;
    m_forwarder.Queue(std::move(entry));
    if (!strTime.empty()) m_strLastTime = strTime;
    if (strStamp != "-") m_strLastStamp = strStamp;
}

bool CForwarder::Connect() {
    std::string strError;
    if (m_pTransport->Connect(strError)) {
        m_bConnected = m_bEverConnected = true;
        m_bParked = false;
        m_nSent = 0;
        m_nTaken = 0;
        m_pause = FIRST_PAUSE;
        if (m_bFailing) {
            m_bFailing = false;
            Note(m_forward.url.strText + ": connected" +
                 (m_queue.empty()
                      ? std::string()
                      : "; sending the " + std::to_string(m_queue.size()) + " records that wait"));
        }
        return true;
    }
    Failed(m_bEverConnected ? "cannot connect again" : "cannot connect", strError);
    return false;
}

void CForwarder::Failed(const std::string& strWhat, const std::string& strWhy) {
    m_bConnected = false;
    m_bParked = false;
    m_bFailing = true;
    m_nSent = 0;
    m_nTaken = 0;
    std::string strText = m_forward.url.strText + ": " + strWhat + ": " + strWhy;
    if (!m_queue.empty()) strText += "; " + std::to_string(m_queue.size()) + " records wait";
    Note(strText + "; trying again in " + Seconds(m_pause));
    m_nextTry = CLOCK::now() + m_pause;
    m_pause = std::min(LAST_PAUSE, m_pause * 2);
}

void CForwarder::TakeDelivered() {
    const unsigned long long nDelivered = m_pTransport->Delivered();
    while (m_nTaken < nDelivered && !m_queue.empty()) {
        FORWARD_ENTRY& entry = m_queue.front();
        VESKLOG_LOG_STATE& state = m_sources[entry.nSource]->State();
        state.mark = std::move(entry.mark);
        if (!entry.strTime.empty()) state.strLastTime = std::move(entry.strTime);
        if (entry.bRecord) ++state.nForwarded;
        m_queue.pop_front();
        ++m_nTaken;
        if (m_nSent > 0) --m_nSent;
        ++m_nSinceSave;
    }
    if (m_nSinceSave >= VESKLOG_STATE_EVERY) SaveState(false);
}

void CForwarder::SaveState(bool bAlways) {
    if (!m_bState || (m_nSinceSave == 0 && !bAlways)) return;
    for (const auto& pSource : m_sources) {
        if (pSource->State().mark.nPos > 0 || pSource->State().nForwarded > 0)
            m_state.Set(pSource->Name(), pSource->State());
    }
    std::string strError;
    if (!m_state.Save(strError)) {
        // Forwarding goes on; a later save may work again.
        if (!m_bStateFailed) Note("--state: cannot keep the place: " + strError);
        m_bStateFailed = true;
        return;
    }
    if (m_bStateFailed) Note("--state: the place is kept again");
    m_bStateFailed = false;
    m_nSinceSave = 0;
}

bool CForwarder::SendQueued() {
    std::string strError;
    bool bSent = false;
    while (m_nSent < m_queue.size()) {
        if (!m_pTransport->Send(m_queue[m_nSent].strMessage, strError)) {
            Failed("connection lost", strError);
            return false;
        }
        ++m_nSent;
        bSent = true;
        TakeDelivered();
    }
    if (!m_pTransport->Flush(strError)) {
        Failed("connection lost", strError);
        return false;
    }
    TakeDelivered();
    if (bSent) m_lastSend = CLOCK::now();
    SaveState(false);
    return true;
}

bool CForwarder::PollSources(bool& bError) {
    bool bMore = false;
    const size_t nQueued = m_queue.size();
    for (size_t i = 0; i < m_sources.size(); ++i) {
        if (m_abFailed[i]) continue;
        CLogReader& reader = m_sources[i]->Reader();
        const int nResult = reader.Poll(true);
        if (nResult == CLogReader::POLL_MORE || nResult == CLogReader::POLL_BUSY) bMore = true;
        if (nResult == CLogReader::POLL_FAILED) {
            Note(reader.Name() + ": " + reader.Error());
            m_abFailed[i] = true;
            bError = true;
        }
    }
    return bMore || m_queue.size() != nQueued;
}

int CForwarder::Run() {
    const VESKLOG_OPTIONS& options = m_run.Options();
    std::string strError;
    m_pTransport = VeskCreateTransport(m_forward.url, strError);
    if (!m_pTransport) return VeskUsageError(m_run.Out(), m_run.Err(), "--forward: " + strError);
    CProcessWatch watch;
    if (options.nPid && !watch.Open(options.nPid))
        return VeskUsageError(m_run.Out(), m_run.Err(),
                              "--pid: no process with the id " + std::to_string(options.nPid));
    if (!m_forward.strState.empty()) {
        if (!m_state.Open(m_forward.strState, strError)) {
            m_run.Err().Write("vesklog: " + strError + "\n");
            m_run.Err().Flush();
            return VESKLOG_EXIT_ERROR;
        }
        m_bState = true;
    }
    VeskStartSockets();
    VESKLOG_SYSLOG_HEADER header;
    header.nFacility = m_forward.nFacility;
    header.strHostName = VeskSyslogField(VeskHostName(), 255);
    header.bBom = m_forward.bBom;
    CChangeWaiter waiter;
    for (const std::string& strFile : options.astrFiles) {
        // A stream has no place to keep and cannot be read again: only log files.
        CInputStream stream;
        std::string strWhy;
        const int nOpen = stream.Open(strFile, strWhy);
        if (nOpen != CInputStream::STREAM_FILE)
            return VeskUsageError(m_run.Out(), m_run.Err(),
                                  "--forward: " + strFile + ": " +
                                      (nOpen == CInputStream::STREAM_OPEN
                                           ? std::string("a stream, not a log file")
                                           : strWhy));
        header.strAppName = VeskSyslogField(
            m_forward.strAppName.empty() ? VeskSyslogAppName(strFile) : m_forward.strAppName, 48);
        m_sources.emplace_back(new CForwardSource(*this, m_sources.size(), strFile, m_run, header));
        VESKLOG_LOG_STATE state;
        if (m_bState && m_state.Find(strFile, state)) m_sources.back()->Restore(state);
        waiter.Watch(strFile);
    }
    m_abFailed.assign(m_sources.size(), false);
    VeskCatchInterrupts();

    bool bError = false;
    bool bEnding = false;   // --pid's process has ended: what it wrote is read and sent
    bool bChanged = false;  // the look just made was for a change
    for (;;) {
        const bool bInterrupted = VeskInterrupted();
        if (options.nPid && !bEnding && !watch.Alive()) bEnding = true;
        // A connection is needed for records that wait, and at the start: nothing is read
        // before the collector takes it. A session closed for idleness (parked) opens again
        // once there is something to send.
        if (!m_bConnected && (m_nSent < m_queue.size() || !m_bParked)) {
            // An interrupt ends at once: the log (and the state) keeps what is not sent.
            if (bInterrupted) break;
            const CLOCK::time_point now = CLOCK::now();
            if (now < m_nextTry) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_nextTry - now);
                std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(100)));
                continue;
            }
            if (!Connect()) continue;
        }
        if (m_bConnected && !SendQueued()) continue;
        // An interrupt sends what was read, and reads no more.
        if (bInterrupted) break;
        if (std::all_of(m_abFailed.begin(), m_abFailed.end(), [](bool b) { return b; })) break;
        if (PollSources(bError)) continue;
        // Everything written up to the end of --pid's process is read and sent.
        if (bEnding) break;
        if (m_bConnected && m_pTransport->Window() > 0 && !m_queue.empty() &&
            CLOCK::now() - m_lastSend >= IDLE_FINISH) {
            // Nothing more to send for a while: the session is closed in good order, so
            // that its records count as delivered; the next record opens another.
            if (m_pTransport->Finish(strError)) {
                TakeDelivered();
                SaveState(false);
                m_bConnected = false;
                m_bParked = true;
            } else {
                Failed("the session did not end in good order", strError);
            }
            continue;
        }
        // As --follow does: a change is looked at at once, then what the writer goes on
        // writing is read in bursts, a moment apart, short enough that a trim drops no
        // line before it is read.
        if (bChanged) {
            bChanged = false;
            int nPause = std::min(VESKLOG_BURST_MILLIS, options.nIntervalMillis);
            for (const auto& pSource : m_sources)
                nPause = std::min(nPause, pSource->Reader().NextPauseMillis(nPause));
            if (nPause > 0) {
                waiter.Pause(nPause);
                continue;
            }
        }
        bChanged = waiter.Wait(options.nIntervalMillis);
    }

    if (m_bConnected) {
        if (m_pTransport->Finish(strError))
            TakeDelivered();
        else
            Note(m_forward.url.strText + ": " + strError);
    }
    SaveState(true);
    bool bUndelivered = false;
    if (!m_queue.empty()) {
        bUndelivered = true;
        Note(std::to_string(m_queue.size()) + " records read were not delivered" +
             (m_bState ? "; the state keeps the place before them"
                       : " (with --state they would be sent by the next run)"));
    }
    return m_run.Finish(bError || bUndelivered);
}

}  // namespace

int VeskRunForward(const VESKLOG_FORWARD_OPTIONS& forward, CRun& run) {
    CForwarder forwarder(forward, run);
    return forwarder.Run();
}
