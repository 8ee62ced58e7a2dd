// LineOutput.h: what the reader prints, and where: records as text (coloured by level on
// a terminal) or as one JSON object each, the notice lines of trims, and the notes to the
// person at the terminal (gaps, replaced files) on standard error.
//
// What the log holds never drives the terminal: in text output the control characters of
// a line (C0 but TAB, DEL, and the C1 controls U+0080 to U+009F) are shown escaped, C0 and
// DEL as \xHH ("\x1b" for ESC), C1 as \uHHHH ("\u009b"), unless bRaw. JSON escapes them by
// its own rules.
#pragma once

#include <string>

#include "LogLine.h"

// A place text goes to: standard output or error (see Console.h), or a buffer in tests.
// Text is UTF-8.
class CTextSink {
public:
    virtual ~CTextSink() {}
    virtual void Write(const std::string& strText) = 0;
    virtual void Flush() {}
    // True for a terminal or console (where --color=auto colours).
    virtual bool IsTerminal() const { return false; }
    // Makes the terminal take colour sequences; false when it cannot.
    virtual bool EnableColor() { return true; }
};

// Where a record came from: the file's name (shown when several files are read), the byte
// offset of its first line in the file, and for the debugger output the sending process.
// The time of the source when the record was read (its file's last write, or the time it
// was read from a stream) gives the line's year and offset for JSON's timestamp.
struct VESKLOG_ORIGIN {
    const std::string* pstrFile = nullptr;
    unsigned long long nOffset = 0;
    bool bPid = false;
    unsigned long nPid = 0;
    long long tSource = 0;  // seconds since 1970-01-01 UTC
};

struct VESKLOG_OUTPUT_OPTIONS {
    bool bJson = false;
    bool bColor = false;
    bool bFileNames = false;
    bool bRaw = false;  // text output shows control characters as they are
};

// UTF-8 text with its control characters escaped as the output shows them.
std::string VeskEscapeControls(const std::string& strText);

// Where a pipeline (LinePipeline.h) passes the records it selects and the notices.
class CRecordSink {
public:
    virtual ~CRecordSink() {}
    virtual void Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) = 0;
    virtual void Notice(const CLogRecord& notice, const VESKLOG_ORIGIN& origin) = 0;
};

class CLineOutput : public CRecordSink {
public:
    CLineOutput(CTextSink& sink, const VESKLOG_OUTPUT_OPTIONS& options)
        : m_sink(sink), m_options(options) {}

    // A selected record: as text, each of its lines; as JSON, one object with the message
    // whole.
    void Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) override;
    // A notice line of a trim.
    void Notice(const CLogRecord& notice, const VESKLOG_ORIGIN& origin) override;
    void Flush() { m_sink.Flush(); }

private:
    void Text(const std::string& strText, const char* pszColor, const VESKLOG_ORIGIN& origin);

    CTextSink& m_sink;
    VESKLOG_OUTPUT_OPTIONS m_options;
};

// Notes to the person reading: gaps in a followed log, a file replaced or missing. Each is
// one line on standard error, after what was printed before it.
class CNoteSink {
public:
    virtual ~CNoteSink() {}
    virtual void Note(const std::string& strText) = 0;
};
