// LineOutput.h: what the reader prints, and where: log lines as text (coloured by level on
// a terminal) or as one JSON object per line, the notice lines of trims, and the notes to
// the person at the terminal (gaps, replaced files) on standard error.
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

// Where a line came from: the file's name (shown when several files are read), its byte
// offset in the file, and for the debugger output the sending process.
struct VESKLOG_ORIGIN {
    const std::string* pstrFile = nullptr;
    unsigned long long nOffset = 0;
    bool bPid = false;
    unsigned long nPid = 0;
};

struct VESKLOG_OUTPUT_OPTIONS {
    bool bJson = false;
    bool bColor = false;
    bool bFileNames = false;
};

class CLineOutput {
public:
    CLineOutput(CTextSink& sink, const VESKLOG_OUTPUT_OPTIONS& options)
        : m_sink(sink), m_options(options) {}

    // A selected line. For a continuation line pEntry is the entry it continues.
    void Line(const CLogLine& line, const CLogLine* pEntry, const VESKLOG_ORIGIN& origin);
    // A notice line of a trim.
    void Notice(const CLogLine& line, const VESKLOG_ORIGIN& origin);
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
