// vesklog --forward: following logs into a syslog collector.

#include "Forwarder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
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

// The bytes before the place that the state keeps, to find it again after a trim.
const size_t CONTEXT_BYTES = 1024;
// The lines kept for the records being put together: more than the largest record
// (LogLine.h), so that a record's lines are always at hand.
const size_t RAW_BYTES = 2 * VESKLOG_RECORD_BYTES;
// The longest message sent; a record beyond it is cut (RELP collectors refuse frames
// larger than they take, and would refuse it again on every retry).
const size_t MESSAGE_BYTES = 64 * 1024;
// Records read and not yet delivered are held up to this many bytes: a collector slower
// than a burst of the writer, or away for a while, costs no record to a trim meanwhile.
// Beyond it the place in the log is kept and reading waits.
const size_t QUEUE_BYTES = 128u << 20;
// How long the last record of what a look found is held open for lines that continue it:
// the library writes a message with its line breaks at once, but a look may come while
// that write is under way, between its lines.
const std::chrono::milliseconds HOLD_TIME(10);
// How long one round of sending may take before the records read meanwhile are taken.
const int SEND_MILLIS = 10;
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
std::string Bounded(std::string strMessage) {
    if (strMessage.size() <= MESSAGE_BYTES) return strMessage;
    size_t nCut = MESSAGE_BYTES - 64;
    while (nCut > 0 && (static_cast<unsigned char>(strMessage[nCut]) & 0xC0) == 0x80) --nCut;
    const std::string strMarker = VeskCutMarker(strMessage.size() - nCut);
    strMessage.resize(nCut);
    return strMessage + strMarker;
}

// A time as the log line shows it: "Mar 07 09:15:02.047".
std::string TimeText(const VESKLOG_TIME& time) {
    char szText[32];
    const long nSeconds = time.nMillis / 1000;
    snprintf(szText, sizeof(szText), "%s %02d %02ld:%02ld:%02ld.%03ld",
             VESKLOG_MONTHS[(time.nMonth + 11) % 12], time.nDay, nSeconds / 3600,
             nSeconds / 60 % 60, nSeconds % 60, time.nMillis % 1000);
    return szText;
}

// Keeps the last CONTEXT_BYTES of context from a line start (the last line whole when it
// alone is longer).
void TrimContext(std::string& context) {
    if (context.size() <= CONTEXT_BYTES) return;
    size_t nFrom = context.find('\n', context.size() - CONTEXT_BYTES - 1);
    if (nFrom == std::string::npos || nFrom + 1 >= context.size()) {
        nFrom = context.size() >= 2 ? context.rfind('\n', context.size() - 2) : std::string::npos;
        if (nFrom == std::string::npos) return;
    }
    context.erase(0, nFrom + 1);
}

class CForwarder;

// Notes of both threads, one at a time.
class CLockedNotes : public CNoteSink {
public:
    explicit CLockedNotes(CNoteSink& notes) : m_notes(notes) {}
    void Note(const std::string& strText) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notes.Note(strText);
    }

private:
    CNoteSink& m_notes;
    std::mutex m_lock;
};

// What waits to be delivered: a record's message, or that of a gap, with the place in its
// log after it.
struct FORWARD_ENTRY {
    size_t nSource = 0;
    std::string strMessage;
    VESKLOG_FILE_ID id;
    unsigned long long nStart = 0;  // where its lines start in the file
    unsigned long long nEnd = 0;    // and end: the place after it
    std::string bytes;              // its lines as the file holds them (with --state)
    bool bWhole = false;            // bytes are all of them
    VESKLOG_TIME time = {0, 0, 0};  // the record's time, when bTime
    bool bTime = false;
    bool bRecord = true;  // a record (not a gap)

    size_t Size() const { return strMessage.capacity() + bytes.capacity() + sizeof(*this); }
};

// One followed log: its reader, its pipeline, and where its records lie in the file.
class CForwardSource : public CLineSink, public CRecordSink {
public:
    CForwardSource(CForwarder& forwarder, size_t nIndex, const std::string& strFile, CRun& run,
                   CNoteSink& notes, const VESKLOG_SYSLOG_HEADER& header, bool bKeepBytes);

    // Goes on after the place of an earlier run.
    void Restore(const VESKLOG_LOG_STATE& state);
    CLogReader& Reader() { return *m_pReader; }
    const std::string& Name() const { return m_strName; }
    // The place after the last record delivered.
    const VESKLOG_LOG_STATE& State() const { return m_state; }
    void Delivered(FORWARD_ENTRY& entry);

    void Line(const VESKLOG_LINE& line) override;
    void EndOfData() override;
    // The end of what was read, held for HOLD_TIME (bNow: at once): the last record is
    // complete. True while one is still held.
    bool Settle(bool bNow);
    void SetSourceTime(long long tSource) override { m_pPipeline->SetSourceTime(tSource); }
    bool Gap(unsigned long long nBytes) override;
    void Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) override;
    void Notice(const CLogRecord&, const VESKLOG_ORIGIN&) override {}

private:
    struct RAW {
        unsigned long long nOffset;
        unsigned long long nEnd;
        std::string bytes;  // with its line end, when bWhole and the bytes are kept
        bool bWhole;
    };

    void Place(size_t nFirst, size_t nLast, FORWARD_ENTRY& entry);
    void SendGap(const std::string& strBefore, const std::string& strTimestamp);
    const std::string& Timestamp(const VESKLOG_TIME& time, long long tSource);

    CForwarder& m_forwarder;
    size_t m_nIndex;
    std::string m_strName;
    CRun& m_run;
    CNoteSink& m_notes;
    VESKLOG_SYSLOG_HEADER m_header;
    bool m_bKeepBytes;
    CLinePipeline* m_pPipeline;
    std::unique_ptr<CLogReader> m_pReader;
    VESKLOG_LOG_STATE m_state;  // as delivered

    std::deque<RAW> m_raw;  // the latest lines, in the order of the file
    size_t m_nRawBytes = 0;
    std::string m_strLastTime;  // of the last record read
    std::string m_strLastStamp;
    bool m_bHeld = false;  // the end of what was read waits for lines that continue it
    CLOCK::time_point m_heldSince;
    bool m_bGap = false;  // a gap waits for the record after it
    unsigned long long m_nGapBytes = 0;
    FORWARD_ENTRY m_gapPlace;
    // The TIMESTAMP of the last second seen: only its milliseconds change within it.
    VESKLOG_TIME m_stampTime = {0, 0, -1};
    long long m_tStampSource = 0;
    std::string m_strStamp;
};

// The two threads of forwarding: the reader (ReadLogs) follows the logs and queues their
// records' messages as --follow would print them, never waiting for the collector; the
// sender (Run's own thread) takes them in turn, connects, sends, counts what is delivered
// and keeps the state. The reader reads only while the collector takes records (or a
// session is closed for idleness) and while less than QUEUE_BYTES wait.
class CForwarder {
public:
    CForwarder(const VESKLOG_FORWARD_OPTIONS& forward, CRun& run)
        : m_forward(forward), m_run(run), m_notes(run.Notes()), m_pause(FIRST_PAUSE) {}

    int Run();
    // The reader's: a message to send, handed over with the others of its look.
    void Queue(FORWARD_ENTRY&& entry) {
        m_nQueueBytes += entry.Size();
        m_read.push_back(std::move(entry));
    }

private:
    // The reader's thread.
    void ReadLogs();
    // One look at every log; true when there may be more at once (records were read, or
    // there is more to read). bBusy: a log was held by a writer, to be looked at again in
    // a moment.
    bool PollSources(bool& bBusy);

    // The sender's.
    bool Connect();
    void Failed(const std::string& strWhat, const std::string& strWhy);
    // Takes the records the reader queued (waiting up to nMillis for some); true when
    // there were any.
    bool TakeIncoming(int nMillis);
    // Sends what waits, for up to nMillis; false after a failure (reported).
    bool SendSome(int nMillis);
    // Sends everything that waits, and closes the session in good order.
    void SendAll();
    void TakeDelivered();
    void SaveState(bool bAlways);
    bool Waiting() const { return m_nSent < m_queue.size() || !m_pTransport->Flushed(); }
    void Note(const std::string& strText) { m_notes.Note(strText); }

    const VESKLOG_FORWARD_OPTIONS& m_forward;
    CRun& m_run;
    CLockedNotes m_notes;
    std::unique_ptr<CForwardTransport> m_pTransport;
    CForwardState m_state;
    bool m_bState = false;
    std::vector<std::unique_ptr<CForwardSource>> m_sources;
    CChangeWaiter m_waiter;
    CProcessWatch m_watch;

    // Between the threads.
    std::mutex m_lock;
    std::condition_variable m_taken;       // the reader queued records, or is done
    std::deque<FORWARD_ENTRY> m_incoming;  // queued by the reader, not taken yet
    std::atomic<size_t> m_nQueueBytes{0};  // of the records queued and not delivered
    std::atomic<bool> m_bReadAllowed{false};
    std::atomic<bool> m_bStop{false};  // the reader ends at once
    std::atomic<bool> m_bReaderDone{false};
    std::atomic<bool> m_bReadError{false};
    std::deque<FORWARD_ENTRY> m_read;  // the reader's: read in this look, not handed over

    // The sender's own.
    std::deque<FORWARD_ENTRY> m_queue;    // taken, in the order read: sent or to send
    size_t m_nSent = 0;                   // entries at the queue's front sent on this connection
    unsigned long long m_nTaken = 0;      // of the transport's delivered count
    unsigned long long m_nSinceSave = 0;  // entries delivered since the state was saved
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
                               CRun& run, CNoteSink& notes, const VESKLOG_SYSLOG_HEADER& header,
                               bool bKeepBytes)
    : m_forwarder(forwarder),
      m_nIndex(nIndex),
      m_strName(strFile),
      m_run(run),
      m_notes(notes),
      m_header(header),
      m_bKeepBytes(bKeepBytes) {
    m_pPipeline = run.Pipeline(strFile, *this, notes);
    m_pReader.reset(new CLogReader(strFile, strFile, *this, notes));
}

void CForwardSource::Restore(const VESKLOG_LOG_STATE& state) {
    m_state = state;
    m_strLastTime = state.strLastTime;
    m_pReader->Restore(state.mark);
}

void CForwardSource::Delivered(FORWARD_ENTRY& entry) {
    // The context goes on where the place was; lines that do not follow it (a trim, a
    // record the filters passed over, another file) start it again.
    VESKLOG_READ_MARK& mark = m_state.mark;
    if (!entry.bWhole) {
        mark.context.clear();
    } else if (entry.id != mark.id || entry.nStart != mark.nPos) {
        mark.context.swap(entry.bytes);
    } else {
        mark.context += entry.bytes;
    }
    TrimContext(mark.context);
    mark.id = entry.id;
    mark.nPos = entry.nEnd;
    if (entry.bTime) m_state.strLastTime = TimeText(entry.time);
    if (entry.bRecord) ++m_state.nForwarded;
}

void CForwardSource::Line(const VESKLOG_LINE& line) {
    // A line after the end that was held: it continues the last record or closes it.
    m_bHeld = false;
    // Lines that do not follow the last one come from another file or after a trim: the
    // record open before them ends there (while its lines are at hand), and the lines
    // before them are others now.
    if (!m_raw.empty() && m_raw.back().nEnd != line.nOffset) {
        m_pPipeline->Pause();
        m_raw.clear();
        m_nRawBytes = 0;
    }
    RAW raw{line.nOffset, line.nEnd, std::string(), false};
    const unsigned long long nLength = line.n;
    if (line.nLeftOut == 0 && line.nEnd >= line.nOffset + nLength &&
        line.nEnd - line.nOffset - nLength <= 2) {
        raw.bWhole = true;
        if (m_bKeepBytes) {
            const unsigned long long nLineEnd = line.nEnd - line.nOffset - nLength;
            raw.bytes.reserve(line.n + 2);
            raw.bytes.assign(line.p, line.n);
            raw.bytes += nLineEnd == 2 ? "\r\n" : nLineEnd == 1 ? "\n" : "";
        }
    }
    m_nRawBytes += raw.bytes.size() + sizeof(RAW);
    m_raw.push_back(std::move(raw));
    while (m_nRawBytes > RAW_BYTES && m_raw.size() > 1) {
        m_nRawBytes -= m_raw.front().bytes.size() + sizeof(RAW);
        m_raw.pop_front();
    }
    m_pPipeline->Line(line);
}

void CForwardSource::EndOfData() {
    if (!m_bHeld) m_heldSince = CLOCK::now();
    m_bHeld = true;
}

bool CForwardSource::Settle(bool bNow) {
    if (!m_bHeld) return false;
    if (!bNow && CLOCK::now() - m_heldSince < HOLD_TIME) return true;
    m_bHeld = false;
    m_pPipeline->EndOfData();
    // A gap with no record read after it yet is sent as it is.
    if (m_bGap) SendGap(std::string(), m_strLastStamp);
    return false;
}

// The place of the lines nFirst to nLast of m_raw, and their bytes; the lines before them
// are given up.
void CForwardSource::Place(size_t nFirst, size_t nLast, FORWARD_ENTRY& entry) {
    entry.id = m_pReader->FileId();
    entry.nStart = m_raw[nFirst].nOffset;
    entry.nEnd = m_raw[nLast].nEnd;
    entry.bWhole = true;
    for (size_t i = nFirst; i <= nLast; ++i) {
        if (!m_raw[i].bWhole) entry.bWhole = false;
        if (m_bKeepBytes && entry.bWhole) entry.bytes += m_raw[i].bytes;
    }
    if (!entry.bWhole) entry.bytes.clear();
    for (size_t i = 0; i < nFirst; ++i) {
        m_nRawBytes -= m_raw.front().bytes.size() + sizeof(RAW);
        m_raw.pop_front();
    }
}

bool CForwardSource::Gap(unsigned long long nBytes) {
    // The notices before the gap have closed the record before it, and started the lines
    // of the trimmed file: what comes next is the kept tail, from the place after them.
    m_bGap = true;
    m_nGapBytes = nBytes;
    m_gapPlace = FORWARD_ENTRY();
    if (!m_raw.empty()) Place(0, m_raw.size() - 1, m_gapPlace);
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
    m_notes.Note(VeskGapText(gap));
    m_run.Stats().Gap(gap.nMillis, gap.nBytes);
    FORWARD_ENTRY entry = std::move(m_gapPlace);
    entry.nSource = m_nIndex;
    entry.strMessage = VeskSyslogGap(m_header, strTimestamp.empty() ? "-" : strTimestamp, gap);
    entry.bRecord = false;
    m_forwarder.Queue(std::move(entry));
}

const std::string& CForwardSource::Timestamp(const VESKLOG_TIME& time, long long tSource) {
    // "2026-03-07T09:15:02.047+01:00": the milliseconds are the 21st to 23rd characters.
    const long nSecond = time.nMillis / 1000;
    if (time.nMonth != m_stampTime.nMonth || time.nDay != m_stampTime.nDay ||
        nSecond != m_stampTime.nMillis / 1000 || tSource != m_tStampSource) {
        m_strStamp = VeskLineTimestamp(time, tSource);
        m_stampTime = time;
        m_tStampSource = tSource;
        if (m_strStamp.empty()) m_strStamp = "-";
    } else if (m_strStamp.size() > 23) {
        const long nMillis = time.nMillis % 1000;
        m_strStamp[20] = static_cast<char>('0' + nMillis / 100);
        m_strStamp[21] = static_cast<char>('0' + nMillis / 10 % 10);
        m_strStamp[22] = static_cast<char>('0' + nMillis % 10);
    }
    return m_strStamp;
}

void CForwardSource::Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) {
    const CLogLine& head = record.m_head;
    const bool bEntry = head.m_nKind == LINE_ENTRY;
    const std::string strStamp =
        bEntry && head.m_bTimeKnown ? Timestamp(head.m_time, origin.tSource) : "-";
    if (m_bGap) SendGap(bEntry ? std::string(head.Time()) : std::string(), strStamp);
    FORWARD_ENTRY entry;
    entry.nSource = m_nIndex;
    entry.strMessage = Bounded(VeskSyslogRecord(m_header, record, strStamp));
    // The record's lines are the newest ones from its offset on (a trim starts the offsets
    // again: the newest wins).
    const size_t nLines = std::max<size_t>(1, record.m_nLineCount);
    size_t nFirst = m_raw.size();
    for (size_t i = m_raw.size(); i-- > 0;) {
        if (m_raw[i].nOffset == record.m_nOffset) {
            nFirst = i;
            break;
        }
    }
    if (nFirst + nLines <= m_raw.size()) {
        Place(nFirst, nFirst + nLines - 1, entry);
    } else {
        // Not at hand (which the bounds above rule out): the place before the record, so
        // that a later run sends it again rather than skip it.
        entry.id = m_pReader->FileId();
        entry.nStart = entry.nEnd = record.m_nOffset;
    }
    if (bEntry) m_strLastTime = head.Time();
    entry.time = head.m_time;
    entry.bTime = bEntry && head.m_bTimeKnown;
    if (strStamp != "-") m_strLastStamp = strStamp;
    m_forwarder.Queue(std::move(entry));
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
        m_nQueueBytes -= entry.Size();
        m_sources[entry.nSource]->Delivered(entry);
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

bool CForwarder::SendSome(int nMillis) {
    std::string strError;
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nMillis);
    bool bSent = false;
    for (size_t n = 0; m_nSent < m_queue.size(); ++n) {
        if (!m_pTransport->Send(m_queue[m_nSent].strMessage, strError)) {
            Failed("connection lost", strError);
            return false;
        }
        ++m_nSent;
        bSent = true;
        TakeDelivered();
        if (n % 64 == 63 && CLOCK::now() >= deadline) break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CLOCK::now());
    if (!m_pTransport->Flush(std::max(0, static_cast<int>(left.count())), strError)) {
        Failed("connection lost", strError);
        return false;
    }
    TakeDelivered();
    if (bSent) m_lastSend = CLOCK::now();
    // A round's end: the state says where it stands.
    if (!Waiting()) SaveState(false);
    return true;
}

void CForwarder::SendAll() {
    while (Waiting() && SendSome(1000)) {
    }
    if (!m_bConnected) return;
    std::string strError;
    if (m_pTransport->Finish(strError))
        TakeDelivered();
    else
        Note(m_forward.url.strText + ": " + strError);
    m_bConnected = false;
}

bool CForwarder::TakeIncoming(int nMillis) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_incoming.empty() && nMillis > 0)
        m_taken.wait_for(guard, std::chrono::milliseconds(nMillis),
                         [this] { return !m_incoming.empty() || m_bReaderDone; });
    if (m_incoming.empty()) return false;
    if (m_queue.empty()) {
        m_queue.swap(m_incoming);
    } else {
        for (FORWARD_ENTRY& entry : m_incoming) m_queue.push_back(std::move(entry));
        m_incoming.clear();
    }
    return true;
}

bool CForwarder::PollSources(bool& bBusy) {
    bool bMore = false;
    bBusy = false;
    for (const auto& pSource : m_sources) {
        CLogReader& reader = pSource->Reader();
        if (!reader.Error().empty()) continue;
        const int nResult = reader.Poll(true);
        if (nResult == CLogReader::POLL_MORE) bMore = true;
        if (nResult == CLogReader::POLL_BUSY) bBusy = true;
        if (nResult == CLogReader::POLL_FAILED) {
            Note(reader.Name() + ": " + reader.Error());
            m_bReadError = true;
        }
    }
    return bMore;
}

void CForwarder::ReadLogs() {
    const VESKLOG_OPTIONS& options = m_run.Options();
    bool bEnding = false;   // --pid's process has ended: what it wrote is read
    bool bChanged = false;  // the look just made was for a change
    CLOCK::time_point endingSince;
    while (!m_bStop && !VeskInterrupted()) {
        if (options.nPid && !bEnding && !m_watch.Alive()) {
            bEnding = true;
            endingSince = CLOCK::now();
        }
        // Nothing is read before the collector takes records (the log keeps the place), nor
        // while as much as the queue holds waits.
        if (!m_bReadAllowed || m_nQueueBytes >= QUEUE_BYTES) {
            m_waiter.Pause(5);
            continue;
        }
        bool bBusy = false;
        const bool bMore = PollSources(bBusy);
        bool bHeld = false;
        for (const auto& pSource : m_sources)
            if (pSource->Settle(bEnding)) bHeld = true;
        if (!m_read.empty()) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                for (FORWARD_ENTRY& entry : m_read) m_incoming.push_back(std::move(entry));
            }
            m_read.clear();
            m_taken.notify_one();
        }
        if (std::all_of(m_sources.begin(), m_sources.end(),
                        [](const std::unique_ptr<CForwardSource>& pSource) {
                            return !pSource->Reader().Error().empty();
                        }))
            break;
        if (bMore) continue;
        // A writer holds the log for the lines it writes together: a moment (at the end,
        // not for good).
        if (bBusy && (!bEnding || CLOCK::now() - endingSince < std::chrono::seconds(5))) {
            m_waiter.Pause(2);
            continue;
        }
        // Everything written up to the end of --pid's process is read.
        if (bEnding) break;
        // As --follow does: a change is looked at at once, then what the writer goes on
        // writing is read in bursts, a moment apart, short enough that a trim drops no
        // line before it is read.
        if (bChanged) {
            bChanged = false;
            int nPause = std::min(VESKLOG_BURST_MILLIS, options.nIntervalMillis);
            for (const auto& pSource : m_sources)
                nPause = std::min(nPause, pSource->Reader().NextPauseMillis(nPause));
            if (nPause > 0) {
                m_waiter.Pause(nPause);
                continue;
            }
        }
        bChanged =
            m_waiter.Wait(bHeld ? static_cast<int>(HOLD_TIME.count()) : options.nIntervalMillis);
    }
    // What was read last is complete now.
    for (const auto& pSource : m_sources) pSource->Settle(true);
    if (!m_read.empty()) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (FORWARD_ENTRY& entry : m_read) m_incoming.push_back(std::move(entry));
        m_read.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bReaderDone = true;
    }
    m_taken.notify_one();
}

int CForwarder::Run() {
    const VESKLOG_OPTIONS& options = m_run.Options();
    std::string strError;
    m_pTransport = VeskCreateTransport(m_forward.url, strError);
    if (!m_pTransport) return VeskUsageError(m_run.Out(), m_run.Err(), "--forward: " + strError);
    if (options.nPid && !m_watch.Open(options.nPid))
        return VeskUsageError(m_run.Out(), m_run.Err(),
                              "--pid: no process with the id " + std::to_string(options.nPid));
    for (const std::string& strFile : options.astrFiles) {
        // A stream has no place to keep and cannot be read again: only log files.
        if (VeskIsStreamName(strFile))
            return VeskUsageError(m_run.Out(), m_run.Err(),
                                  "--forward: " + strFile + ": a stream, not a log file");
    }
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
    for (const std::string& strFile : options.astrFiles) {
        header.strAppName = VeskSyslogField(
            m_forward.strAppName.empty() ? VeskSyslogAppName(strFile) : m_forward.strAppName, 48);
        m_sources.emplace_back(
            new CForwardSource(*this, m_sources.size(), strFile, m_run, m_notes, header, m_bState));
        VESKLOG_LOG_STATE state;
        if (m_bState && m_state.Find(strFile, state)) m_sources.back()->Restore(state);
        m_waiter.Watch(strFile);
    }
    VeskCatchInterrupts();
    // The reader is stopped and joined on every way out of the run, an exception's too.
    class CReader {
    public:
        explicit CReader(CForwarder& forwarder)
            : m_forwarder(forwarder), m_thread([&forwarder] { forwarder.ReadLogs(); }) {}
        ~CReader() { Stop(); }
        CReader(const CReader&) = delete;
        CReader& operator=(const CReader&) = delete;
        void Stop() {
            m_forwarder.m_bStop = true;
            if (m_thread.joinable()) m_thread.join();
        }

    private:
        CForwarder& m_forwarder;
        std::thread m_thread;
    } reader(*this);

    for (;;) {
        const bool bInterrupted = VeskInterrupted();
        TakeIncoming(0);
        // A connection is needed for records that wait, and at the start. A session closed
        // for idleness (parked) opens again once there is something to send.
        if (!m_bConnected && (Waiting() || !m_bParked)) {
            m_bReadAllowed = false;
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
        m_bReadAllowed = true;
        if (m_bConnected && Waiting()) {
            SendSome(SEND_MILLIS);
            continue;
        }
        // Everything read is delivered (or in a RELP session's window): an interrupt, or
        // the reader's end, ends here.
        if (bInterrupted || m_bReaderDone) {
            TakeIncoming(0);
            if (!Waiting()) break;
            continue;
        }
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
        TakeIncoming(100);
    }

    reader.Stop();
    // What the reader queued up to its end goes too, when the collector takes it.
    TakeIncoming(0);
    if (m_bConnected) SendAll();
    SaveState(true);
    bool bUndelivered = false;
    if (!m_queue.empty()) {
        bUndelivered = true;
        Note(std::to_string(m_queue.size()) + " records read were not delivered" +
             (m_bState ? "; the state keeps the place before them"
                       : " (with --state they would be sent by the next run)"));
    }
    return m_run.Finish(m_bReadError || bUndelivered);
}

}  // namespace

int VeskRunForward(const VESKLOG_FORWARD_OPTIONS& forward, CRun& run) {
    CForwarder forwarder(forward, run);
    return forwarder.Run();
}
