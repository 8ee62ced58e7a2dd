// LineOutput.h: what the reader prints, and where: records as text (coloured by level on
// a terminal) or as one JSON object each, the notice lines of trims, and the notes to the
// person at the terminal (gaps, replaced files) on standard error.
//
// What the log holds never drives the terminal: in text output the control characters of
// a line (C0 but TAB, DEL, and the C1 controls U+0080 to U+009F) are shown escaped, C0 and
// DEL as \xHH ("\x1b" for ESC), C1 as \uHHHH ("\u009b"), unless bRaw. JSON escapes them by
// its own rules.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "LogLine.h"

// Bytes put together for the output: appended without the checks and the end marker of a
// string, in storage that grows and serves line after line.
class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    void append(const char* p, size_t n) {
        if (n == 0) return;  // p may be null then, and so may the storage be
        if (n > m_nCapacity - m_nSize) Grow(n);
        memcpy(m_p.get() + m_nSize, p, n);
        m_nSize += n;
    }
    CByteBuffer& operator+=(char c) {
        if (m_nSize == m_nCapacity) Grow(1);
        m_p[m_nSize++] = c;
        return *this;
    }
    CByteBuffer& operator+=(const char* psz) {
        append(psz, strlen(psz));
        return *this;
    }
    CByteBuffer& operator+=(const std::string& str) {
        append(str.data(), str.size());
        return *this;
    }
    const char* data() const { return m_p.get(); }
    size_t size() const { return m_nSize; }
    char back() const { return m_p[m_nSize - 1]; }
    void clear() { m_nSize = 0; }

private:
    void Grow(size_t nMore) {
        size_t nCapacity = m_nCapacity ? m_nCapacity * 2 : 4096;
        while (nCapacity - m_nSize < nMore) nCapacity *= 2;
        std::unique_ptr<char[]> p(new char[nCapacity]);
        if (m_nSize) memcpy(p.get(), m_p.get(), m_nSize);
        m_p = std::move(p);
        m_nCapacity = nCapacity;
    }

    std::unique_ptr<char[]> m_p;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
};

// A place text goes to: standard output or error (see Console.h), or a buffer in tests.
// Text is UTF-8.
class CTextSink {
public:
    virtual ~CTextSink() {}
    virtual void Write(const std::string& strText) = 0;
    // The bytes p[0..n): the sinks of the program take them without a string of their own.
    virtual void Append(const char* p, size_t n) { Write(std::string(p, n)); }
    // A sink that gathers its text in a buffer of its own may lend it: the caller puts text
    // at its end, then calls Gathered(), and it is as if that text had been Appended. Null
    // where the sink has no such buffer.
    virtual CByteBuffer* Gather() { return nullptr; }
    virtual void Gathered() {}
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
// The same, appended to out.
void VeskAppendEscaped(const char* p, size_t n, CByteBuffer& out);
// The text as a JSON string, quotes included, appended to out: '"', '\\' and C0 escaped
// (\n, \t ... or \u00hh), the rest as it is; what is not UTF-8 becomes U+FFFD.
void VeskAppendJsonString(const char* p, size_t n, CByteBuffer& out);
// The same without the quotes, for a string made of pieces.
void VeskAppendJsonChars(const char* p, size_t n, CByteBuffer& out);

class CLineOutput;

// Where a pipeline (LinePipeline.h) passes the records it selects and the notices: the
// output, or what forwards them.
class CRecordSink {
public:
    virtual ~CRecordSink() {}
    virtual void Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) = 0;
    virtual void Notice(const CLogRecord& notice, const VESKLOG_ORIGIN& origin) = 0;
    // The output that may take a record's lines one by one instead (null: records whole).
    virtual CLineOutput* LineOutput() { return nullptr; }
};

class CLineOutput : public CRecordSink {
public:
    CLineOutput(CTextSink& sink, const VESKLOG_OUTPUT_OPTIONS& options)
        : m_sink(sink),
          m_options(options),
          m_pGather(sink.Gather()),
          m_out(m_pGather ? *m_pGather : m_own) {}

    // A selected record: as text, each of its lines; as JSON, one object with the message
    // whole.
    void Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) override;
    // A notice line of a trim.
    void Notice(const CLogRecord& notice, const VESKLOG_ORIGIN& origin) override;
    CLineOutput* LineOutput() override { return this; }

    // As text, one line of a selected record whose first line has the level *pnLevel (null:
    // text of no log line), or a notice line.
    void RecordLine(const char* p, size_t n, const int* pnLevel, const VESKLOG_ORIGIN& origin);
    void NoticeLine(const char* p, size_t n, const VESKLOG_ORIGIN& origin);
    bool IsJson() const { return m_options.bJson; }
    void Flush() { m_sink.Flush(); }

private:
    void Text(const char* p, size_t n, const char* pszColor, const VESKLOG_ORIGIN& origin);
    void JsonOrigin(const VESKLOG_ORIGIN& origin);
    void Emit();

    CTextSink& m_sink;
    VESKLOG_OUTPUT_OPTIONS m_options;
    CByteBuffer* m_pGather;  // the sink's own buffer, when it lends it
    CByteBuffer m_own;       // else the one that the text goes through
    CByteBuffer& m_out;      // where text is put
    size_t m_nGathered = 0;  // the sink's buffer's length when it was last told
};

// Notes to the person reading: gaps in a followed log, a file replaced or missing. Each is
// one line on standard error, after what was printed before it.
class CNoteSink {
public:
    virtual ~CNoteSink() {}
    virtual void Note(const std::string& strText) = 0;
};
