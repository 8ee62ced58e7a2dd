// LineSplitter.h: the bytes of a source cut into lines, in bounded memory whatever the
// source holds.
//
// A line ends at a line feed (a carriage return before it is dropped). A line longer than
// the cap (VESKLOG_LINE_CAP) is cut: its first nCap bytes are kept, the rest up to its end
// is counted and left out, and the line is passed on when its end comes (or at the end of
// the source) with that count, which the output shows as a marker. So a file of NUL bytes
// or a line of many megabytes takes as much memory as the cap, and the next line is found
// as usual.
//
// The splitter is fed bytes that follow each other. It takes the complete lines and a line
// that has grown past the cap; an unfinished line shorter than the cap is left to the
// caller, who feeds it again with the bytes that follow it (a file is read again from
// there; a stream keeps those bytes), so that a line is only passed on whole.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// The longest line passed on whole, in bytes. The library cuts a message at 2,047
// characters (at most about 6 KB in UTF-8), so no line it writes comes near this.
const size_t VESKLOG_LINE_CAP = 64 * 1024;

// A line of a source, without its line end, as the splitter hands it on: its bytes stay
// valid only during the call that takes it.
struct VESKLOG_LINE {
    const char* p = nullptr;  // at most the cap
    size_t n = 0;
    unsigned long long nOffset = 0;   // where the line starts in the source
    unsigned long long nLeftOut = 0;  // bytes of the line beyond the cap, not in p
    unsigned long long nEnd = 0;      // just after its line end (or its last byte)
};

// A line that owns its bytes.
struct VESKLOG_RAW_LINE {
    std::string bytes;                // at most the cap
    unsigned long long nOffset = 0;   // where the line starts in the source
    unsigned long long nLeftOut = 0;  // bytes of the line beyond the cap, not in bytes
    unsigned long long nEnd = 0;      // just after its line end (or its last byte)

    VESKLOG_LINE View() const {
        VESKLOG_LINE line;
        line.p = bytes.data();
        line.n = bytes.size();
        line.nOffset = nOffset;
        line.nLeftOut = nLeftOut;
        line.nEnd = nEnd;
        return line;
    }
};

// Where the lines of a source go (LinePipeline.h, or what forwards them).
class CLineSink {
public:
    virtual ~CLineSink() {}
    // A line; its bytes are valid during the call.
    virtual void Line(const VESKLOG_LINE& line) = 0;
    // The source has nothing more for now: the open record is complete.
    virtual void EndOfData() = 0;
    // The time of the lines that follow: their file's last write, in seconds since 1970
    // UTC (LineTime.h takes the year from it).
    virtual void SetSourceTime(long long tSource) = 0;
    // Where a reader starts (LinePipeline.h): true with a count N when it may start at the
    // last N records of what the source holds, which CountSelected counts in whole lines.
    // A sink that takes every line from the start says false.
    virtual bool TailWindow(unsigned long long& nLast) const {
        (void)nLast;
        return false;
    }
    virtual unsigned long long CountSelected(const char* p, size_t n) const {
        (void)p;
        (void)n;
        return 0;
    }
    // Lines were trimmed away before they were read, about nBytes of them (0: not known),
    // between the lines passed on so far and the next one. True when the sink tells the
    // person reading itself; else the reader notes it.
    virtual bool Gap(unsigned long long nBytes) {
        (void)nBytes;
        return false;
    }
};

class CLineSplitter {
public:
    explicit CLineSplitter(size_t nCap = VESKLOG_LINE_CAP) : m_nCap(nCap) {}

    // Takes bytes p[0..n) that start at nOffset of the source, right after the bytes taken
    // before. Calls take(const VESKLOG_LINE&) for each line that ends (its bytes point into
    // p, or into the splitter for a line cut at the cap), and returns how many bytes were
    // taken. With bEnd (the source ends after them) all of them are taken: a last line
    // without its line end is a line too.
    template <typename F>
    size_t Feed(const char* p, size_t n, unsigned long long nOffset, bool bEnd, F take);

    // A line cut at the cap whose end has not come yet: passes it on as it is (the source
    // ended, or the reader starts over elsewhere).
    template <typename F>
    void Finish(F take);

    // True while a line longer than the cap is being passed over.
    bool InLongLine() const { return m_bLong; }
    size_t Cap() const { return m_nCap; }

private:
    template <typename F>
    void TakeLong(F take);

    size_t m_nCap;
    bool m_bLong = false;
    bool m_bPendingCr = false;  // the bytes fed last ended in a carriage return
    VESKLOG_RAW_LINE m_long;    // the kept head of the long line and its count so far
};

template <typename F>
size_t CLineSplitter::Feed(const char* p, size_t n, unsigned long long nOffset, bool bEnd, F take) {
    size_t nAt = 0;
    VESKLOG_LINE line;
    while (nAt < n) {
        const void* pEnd = memchr(p + nAt, '\n', n - nAt);
        const size_t nEnd = pEnd ? static_cast<size_t>(static_cast<const char*>(pEnd) - p) : n;
        if (m_bLong) {
            // The rest of a long line: counted, not kept; the carriage return before the
            // line feed is no part of the line.
            size_t nPart = nEnd - nAt;
            if (pEnd && nPart > 0 && p[nEnd - 1] == '\r') --nPart;
            m_long.nLeftOut += nPart;
            if (!pEnd) {
                // A carriage return at the end may be the one before the line feed: it is
                // counted now and taken back when the line feed follows at once.
                m_long.nEnd = nOffset + n;
                nAt = n;
                break;
            }
            if (nEnd == nAt && m_long.nLeftOut > 0 && m_bPendingCr) --m_long.nLeftOut;
            m_long.nEnd = nOffset + nEnd + 1;
            TakeLong(take);
            nAt = nEnd + 1;
            continue;
        }
        if (!pEnd && !bEnd && n - nAt <= m_nCap) break;  // unfinished: fed again later
        size_t nLength = nEnd - nAt;
        if (pEnd && nLength > 0 && p[nEnd - 1] == '\r') --nLength;
        line.p = p + nAt;
        line.n = nLength > m_nCap ? m_nCap : nLength;
        line.nLeftOut = nLength > m_nCap ? nLength - m_nCap : 0;
        line.nOffset = nOffset + nAt;
        line.nEnd = nOffset + (pEnd ? nEnd + 1 : n);
        if (!pEnd && !bEnd) {
            // Longer than the cap and not ended yet: kept until its end comes.
            m_bLong = true;
            m_long.bytes.assign(line.p, line.n);
            m_long.nOffset = line.nOffset;
            m_long.nLeftOut = nEnd - nAt - m_nCap;
            m_long.nEnd = line.nEnd;
            nAt = n;
            break;
        }
        take(static_cast<const VESKLOG_LINE&>(line));
        nAt = pEnd ? nEnd + 1 : n;
    }
    if (bEnd && m_bLong) Finish(take);
    m_bPendingCr = m_bLong && n > 0 && p[n - 1] == '\r';
    return nAt;
}

template <typename F>
void CLineSplitter::TakeLong(F take) {
    m_bLong = false;
    const VESKLOG_LINE line = m_long.View();
    take(line);
    m_long = VESKLOG_RAW_LINE();
}

template <typename F>
void CLineSplitter::Finish(F take) {
    if (m_bLong) TakeLong(take);
}
