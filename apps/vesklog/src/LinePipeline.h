// LinePipeline.h: the way of every line of one source (a file, a stream, one process on
// the debugger output): decoded, taken apart, put together into records (LogLine.h),
// given the time order of its log, tested against the filter, and then printed or
// counted.
//
// A line that is no log line continues the message of the log line before it: the record
// is decided as a whole when it is complete, that is when the next record starts or the
// source has nothing more for now (EndOfData). The two notice lines of a trim (and the
// empty line after them) are notices: counted as a trim, and shown when the options say so
// (VESKLOG_PIPELINE_OPTIONS::bNotices).
//
// -n: with nLast set, the last nLast selected records of what the source holds are kept
// (and the notices among them) and passed on at the first EndOfData; after it, records go
// out as they come. With nFrom set, the selected records before the nFrom-th are passed
// over.
#pragma once

#include <deque>
#include <string>

#include "LineFilter.h"
#include "LineOutput.h"
#include "LineSplitter.h"
#include "LogLine.h"
#include "LogStats.h"
#include "TextDecoder.h"

struct VESKLOG_PIPELINE_OPTIONS {
    bool bNotices = true;
    bool bLast = false;  // -n N: the last N records
    unsigned long long nLast = 0;
    unsigned long long nFrom = 0;  // -n +K: from record K on (1 and 0: all)
};

class CLinePipeline : public CLineSink {
public:
    // pOutput prints (or forwards) the selected records, pStats counts them; either may be
    // null. pNotes takes the note about a source in which no line has the log's layout
    // (may be null).
    CLinePipeline(const VESKLOG_PIPELINE_OPTIONS& options, const CLineFilter& filter,
                  const CTextDecoder& decoder, CRecordSink* pOutput, CLogStats* pStats,
                  CNoteSink* pNotes, const std::string& strName);

    // One line of the source (LineSplitter.h).
    void Line(const VESKLOG_LINE& line) override;
    void Line(const VESKLOG_RAW_LINE& line) { Line(line.View()); }
    // A line from a process on the debugger output.
    void Line(const std::string& bytes, unsigned long nPid);
    // The time of the source from now on: its file's last write (a file read as it is at
    // one look). Until it is set, and for the debugger output, the time a line is read.
    void SetSourceTime(long long tSource) override {
        m_bSourceTime = true;
        m_tSource = tSource;
    }
    // The source has nothing more waiting: the open record is complete (a stream between
    // its pieces, a message of the debugger output).
    void Pause() { Close(); }
    // All the source holds has been read (a file to its end, or a stream that ended): the
    // open record is complete, and with -n N the last N records go out.
    void EndOfData() override;

    // Records printed or counted so far (notices not counted).
    unsigned long long Selected() const { return m_nSelected; }

    // -n N as the source's reader may apply it before the first EndOfData: true with the
    // count N when the records before a point of the source cannot change which of the
    // records after it are selected (no -n +K, no bound with a date), so that the reader
    // may start at the last N records of what the source holds instead of its start.
    bool TailWindow(unsigned long long& nLast) const override;
    // How many records of the lines in bytes (whole lines from the start of a line, each
    // ending in a line feed) the filter selects, as this pipeline would count them from
    // there; nothing is printed or counted.
    unsigned long long CountSelected(const char* p, size_t n) const override;
    // Bytes of text held for records not passed on yet (the open one and those kept for -n).
    size_t HeldBytes() const { return (m_bOpen ? m_open.m_nBytes : 0) + m_nTailBytes; }

private:
    struct HELD {
        CLogRecord record;
        VESKLOG_ORIGIN origin;
    };

    void Take(const char* p, size_t n, unsigned long long nLeftOut, const VESKLOG_ORIGIN& origin);
    void TakeLine(const char* p, size_t n, unsigned long long nLeftOut,
                  const VESKLOG_ORIGIN& origin);
    void Open(const CLogLine& line, bool bContinued, const VESKLOG_ORIGIN& origin);
    void OpenLine(const VESKLOG_ORIGIN& origin);
    void Append(const std::string& strText, unsigned long long nLeftOut);
    void Close();
    void Select(CLogRecord& record, const VESKLOG_ORIGIN& origin);
    void Pass(const CLogRecord& record, const VESKLOG_ORIGIN& origin);

    VESKLOG_PIPELINE_OPTIONS m_options;
    const CLineFilter& m_filter;
    const CTextDecoder& m_decoder;
    CRecordSink* m_pRecords;
    CLineOutput* m_pOutput;  // the records' output line by line, if it takes them so
    CLogStats* m_pStats;
    CNoteSink* m_pNotes;
    std::string m_strName;
    // Each line is printed as it comes, without a record put together: text output of all
    // of the source, by a filter that the first line of a record decides.
    bool m_bLineByLine = false;
    std::string m_text;    // a line decoded, for the line-by-line way
    int m_nLastLevel = 0;  // of the last record's first line, for the lines that continue it
    bool m_bSourceTime = false;
    long long m_tSource = 0;

    CLineClock m_clock;
    CLogLine m_line;
    CLogRecord m_open;  // the record being put together
    VESKLOG_ORIGIN m_openOrigin;
    bool m_bOpen = false;
    bool m_bContinuable = false;  // the last record was a log line's: text continues it
    CLogLine m_lastHead;          // its head, for a continued record
    long long m_nLastKey = 0;
    bool m_bLastSelected = false;    // and its decision
    bool m_bLastPassedOver = false;  // it was passed over by -n +K
    bool m_bAfterNotice = false;     // the empty line after the second notice is part of it

    std::deque<HELD> m_tail;  // -n N: the last records, before the first EndOfData
    unsigned long long m_nTailRecords = 0;
    size_t m_nTailBytes = 0;
    bool m_bTailDropped = false;
    bool m_bLive = false;               // records go out as they come
    unsigned long long m_nCounted = 0;  // selected records seen, for -n +K

    unsigned long long m_nSelected = 0;
    unsigned long long m_nLines = 0;
    bool m_bLayoutSeen = false;
    bool m_bLayoutNoted = false;
};
