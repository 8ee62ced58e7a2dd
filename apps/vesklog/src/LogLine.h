// LogLine.h: one line of a VeskLib log as the reader sees it.
//
// A log line reads "Mar 07 09:15:02.047<TAB>WARN<TAB>[Pump] Pressure 3 bar": the time
// without a year, the level name (or the level's number for a level outside the table),
// the prefix in brackets followed by one blank (only for a logger with a prefix), and the
// message. A message that holds a line break continues on lines of its own, which carry
// none of these fields. A trimmed log starts with two notice lines and an empty line.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/LogLayout.h"

// A point in the log's own time form: month (1 to 12), day and milliseconds of the day.
struct VESKLOG_TIME {
    int nMonth;
    int nDay;
    long nMillis;
};

// The English three-letter month names of the line, January first.
extern const char* const VESKLOG_MONTHS[12];

// Parses "Mon DD HH:MM:SS.mmm" at the start of psz (English month names). False when the
// text does not have that form.
bool VeskParseLineTime(const char* psz, size_t nLength, VESKLOG_TIME& time);

enum VESKLOG_LINE_KIND {
    LINE_ENTRY,     // a log line with its fields
    LINE_TEXT,      // anything else: a continuation of a message, or text of another kind
    LINE_NOTICE_1,  // "Automatic log file size control keeps log size below [n] KBytes"
    LINE_NOTICE_2   // "Log info was reduced from [n] KBytes to [n] KBytes"
};

// The fields of a line as places in its text, which they are valid with.
struct VESKLOG_LINE_FIELDS {
    int nKind = LINE_TEXT;
    bool bTimeKnown = false;
    VESKLOG_TIME time = {0, 0, 0};  // valid when bTimeKnown; the time's text is at 0
    int nLevel = 0;
    size_t nLevelAt = 0;  // the level as the line shows it
    size_t nLevelLength = 0;
    bool bHasPrefix = false;
    size_t nPrefixAt = 0;  // the prefix's text, without its brackets
    size_t nPrefixLength = 0;
    size_t nMessageAt = 0;  // the message, after the prefix and its blank, to the end
};

// Takes the line p[0..n) (UTF-8, without its line end) apart, without copying any of it.
void VeskTakeLineApart(const char* p, size_t n, VESKLOG_LINE_FIELDS& fields);

class CLogLine {
public:
    CLogLine() : m_nKind(LINE_TEXT), m_bTimeKnown(false), m_nLevel(0), m_bHasPrefix(false) {}

    // Takes strText (one line, UTF-8, without its line end) apart into its fields.
    void Parse(const std::string& strText);
    // The same for the line that m_strText holds already (the fields reuse their storage,
    // so that taking lines apart one after another allocates nothing once it has room).
    void ParseText();

    // The fields' text, as parts of the line's (valid while it is unchanged).
    std::string_view Time() const {  // milliseconds included; empty for no log line
        return m_nKind == LINE_ENTRY ? std::string_view(m_strText.data(), LOG_TIME_TEXT_LENGTH)
                                     : std::string_view();
    }
    std::string_view Level() const { return Part(m_fields.nLevelAt, m_fields.nLevelLength); }
    std::string_view Prefix() const { return Part(m_fields.nPrefixAt, m_fields.nPrefixLength); }
    std::string_view Message() const {
        return m_nKind == LINE_ENTRY
                   ? Part(m_fields.nMessageAt, m_strText.size() - m_fields.nMessageAt)
                   : std::string_view();
    }

    // Exchanges two lines: their texts' storage and their fields.
    friend void swap(CLogLine& a, CLogLine& b) noexcept {
        a.m_strText.swap(b.m_strText);
        const CLogLine::FIELDS fields = a.Fields();
        a.SetFields(b.Fields());
        b.SetFields(fields);
    }

    int m_nKind;
    std::string m_strText;  // the whole line
    bool m_bTimeKnown;      // false for a line whose clock reading had no local time
    VESKLOG_TIME m_time;    // valid when m_bTimeKnown
    int m_nLevel;           // the level's number (names map to 0 to 5)
    bool m_bHasPrefix;      // the message starts with a bracketed prefix and a blank

private:
    struct FIELDS {
        int nKind;
        bool bTimeKnown;
        VESKLOG_TIME time;
        int nLevel;
        bool bHasPrefix;
        VESKLOG_LINE_FIELDS fields;
    };
    FIELDS Fields() const {
        return {m_nKind, m_bTimeKnown, m_time, m_nLevel, m_bHasPrefix, m_fields};
    }
    void SetFields(const FIELDS& fields) {
        m_nKind = fields.nKind;
        m_bTimeKnown = fields.bTimeKnown;
        m_time = fields.time;
        m_nLevel = fields.nLevel;
        m_bHasPrefix = fields.bHasPrefix;
        m_fields = fields.fields;
    }
    std::string_view Part(size_t nAt, size_t nLength) const {
        return std::string_view(m_strText.data() + nAt, nLength);
    }
    VESKLOG_LINE_FIELDS m_fields;
};

// A record: what the reader selects, prints and counts as one. It is a log line with the
// lines that continue its message (one record whatever the filter: --grep searches all of
// its message, --json gives it as one object, --stats counts it once), a notice line of a
// trim, or a line of text that continues no log line (before the first log line, or after
// the notices).
//
// A record that grew past VESKLOG_RECORD_BYTES or VESKLOG_RECORD_LINES is passed on as it
// is; the lines that still continue it make a continued record, which has the fields and
// takes the decision of the record it continues. So does a line that continues a message
// after the reader had read all there was (a follow that read the file between the writes
// of one message).
const size_t VESKLOG_RECORD_BYTES = 1024 * 1024;
const size_t VESKLOG_RECORD_LINES = 4096;

enum VESKLOG_RECORD_KIND { RECORD_ENTRY, RECORD_TEXT, RECORD_NOTICE };

class CLogRecord {
public:
    int m_nKind = RECORD_TEXT;
    // The first line with its fields: the record's first line; for a continued record the
    // first line of the record it continues (its fields only, no line of this record).
    CLogLine m_head;
    // The lines after the first (all of them for a continued record), each after a line
    // feed. A line holds no line feed.
    std::string m_strMore;
    size_t m_nLineCount = 0;  // all of its lines, the first one included
    bool m_bContinued = false;
    unsigned long long m_nOffset = 0;   // where its first line starts in the source
    unsigned long long m_nLeftOut = 0;  // bytes of its lines left out beyond the line cap
    long long m_nKey = 0;               // the head's time in the log's count (CLineClock)
    size_t m_nBytes = 0;                // of its lines' text

    // The message whole: the head's message (after the prefix) and each line that
    // continues it after a line break; the text of a text record.
    std::string Message() const;

    // Empties the record for the next one (its storage kept).
    void Clear();
    // The head's line as the record's first, and a line after the first.
    void AddFirstLine();
    void AddLine(const std::string& strLine);
    // Calls take(const char* p, size_t n) for each line.
    template <typename F>
    void ForEachLine(F take) const {
        if (!m_bContinued) take(m_head.m_strText.data(), m_head.m_strText.size());
        const char* p = m_strMore.data();
        const char* const pEnd = p + m_strMore.size();
        while (p < pEnd) {
            ++p;  // the line feed before each
            const char* pBreak = static_cast<const char*>(memchr(p, '\n', pEnd - p));
            if (pBreak == nullptr) pBreak = pEnd;
            take(p, static_cast<size_t>(pBreak - p));
            p = pBreak;
        }
    }
};

// The marker that ends a line cut at the line cap, with the count of the bytes left out.
std::string VeskCutMarker(unsigned long long nLeftOut);

// The figures of a notice line: for LINE_NOTICE_1 the limit, for LINE_NOTICE_2 the old and
// the kept length, in KB. Returns the line's kind (LINE_TEXT for a line that is no notice).
// Works on the file's bytes as well as on decoded text: the notices are plain ASCII.
int VeskParseNotice(const std::string& strText, long long& nFirst, long long& nSecond);
int VeskParseNotice(const char* p, size_t n, long long& nFirst, long long& nSecond);

// The level's number for a name ("CRIT" to "DEBUG", any case; also "CRITICAL", "WARNING",
// "FUNCTION") or a decimal number; false for anything else.
bool VeskParseLevel(const std::string& strText, int& nLevel);

// The name a level shows in the line: "CRIT" to "DEBUG", or its number.
std::string VeskLevelName(int nLevel);
