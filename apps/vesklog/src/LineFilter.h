// LineFilter.h: which records (LogLine.h) the reader shows. The criteria combine with AND,
// and --invert turns the result around:
//
// - level: records at that level or more severe (a smaller number);
// - prefix: the text inside the brackets, or the component name in front of " - " in it,
//   so that "Motor" selects the records of every logger of the component Motor; several
//   prefixes select the records of any of them; "" the empty prefix "[]"; --no-prefix
//   the log lines without a prefix (with --prefix: either);
// - since/until: in the line's own time form ("Dec 23 12:00", "Dec 23 12:00:05.250",
//   "12:00"). A bound with a date is a point in the log: the line carries no year, so the
//   reader counts a year on where the month goes back (a log crossing New Year orders by
//   position, not by text) and puts the bound in the year of the log's first line, or in
//   the next one when that puts it nearer to that line (for a log that starts on Dec 30,
//   "Jan 01" is two days later). A bound without a date is a time of day on any day; since
//   after until then means a window across midnight. Each bound is as precise as it is
//   written: until 12:00 includes 12:00:59.999;
// - a regular expression searched in the message whole (ECMAScript syntax, ^ and $ at the
//   start and end of each of its lines).
//
// A record is decided as a whole, on the fields of its log line and on its message with
// every line that continues it; text that is no log line has no level, prefix or time, so
// only the expression can select it.
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "LogLine.h"

// The position of a line in time within one log: the line's time with the year counted
// from the first line on, and the first dated line as the anchor of bounds with a date.
class CLineClock {
public:
    CLineClock() : m_bAnchored(false), m_nYear(0), m_nLastMonth(0) {}
    // Takes the time of the next line in the log (lines in file order).
    void Observe(const VESKLOG_TIME& time);
    // The key of the line observed last: increases with time, across years.
    long long LastKey() const { return m_nLastKey; }
    bool IsAnchored() const { return m_bAnchored; }
    const VESKLOG_TIME& Anchor() const { return m_anchor; }

    // The key of a point in the given year of the log.
    static long long Key(int nYear, const VESKLOG_TIME& time);
    // "Mar 07 09:15" for a key divided by 60000 (a minute).
    static std::string MinuteLabel(long long nMinute);

private:
    bool m_bAnchored;
    VESKLOG_TIME m_anchor;
    int m_nYear;
    int m_nLastMonth;
    long long m_nLastKey = 0;
};

// One bound of the time range: the first and the last millisecond that its text names.
struct VESKLOG_TIME_BOUND {
    bool bSet = false;
    bool bHasDate = false;
    VESKLOG_TIME first = {0, 0, 0};
    VESKLOG_TIME last = {0, 0, 0};
};

// Parses "Mon DD", "Mon DD HH:MM[:SS[.mmm]]" or "HH:MM[:SS[.mmm]]" (a day that the month
// has in some year: "Feb 29" but not "Feb 30"). False for anything else.
bool VeskParseTimeBound(const std::string& strText, VESKLOG_TIME_BOUND& bound);

class CLineFilter {
public:
    // Each setter returns false with a message for text it cannot take.
    bool SetLevel(const std::string& strLevel, std::string& strError);
    void AddPrefix(const std::string& strPrefix) {
        m_astrPrefixes.push_back(strPrefix);
        m_bPrefix = true;
    }
    // Selects the log lines without a prefix (besides those of AddPrefix).
    void AddNoPrefix() {
        m_bNoPrefix = true;
        m_bPrefix = true;
    }
    bool SetSince(const std::string& strTime, std::string& strError);
    bool SetUntil(const std::string& strTime, std::string& strError);
    bool SetExpression(const std::string& strExpression, bool bIgnoreCase, std::string& strError);
    void SetInvert(bool bInvert) { m_bInvert = bInvert; }

    // True when some criterion is set (--invert counts as one).
    bool IsSet() const {
        return m_bLevel || m_bPrefix || m_since.bSet || m_until.bSet || m_pExpression || m_bInvert;
    }
    // True when a bound has a date: such a bound is placed by the log's first dated line,
    // so a record's selection depends on what comes before it.
    bool HasDatedBounds() const {
        return (m_since.bSet && m_since.bHasDate) || (m_until.bSet && m_until.bHasDate);
    }

    // Whether the record is selected. clock has observed the times of the log up to the
    // record's (its anchor is the log's first dated line).
    bool Matches(const CLogRecord& record, const CLineClock& clock) const;

    // True when the first line of a record decides it (no expression searches its message).
    bool DecidesByFirstLine() const { return !m_pExpression; }
    // Whether a record is selected, when DecidesByFirstLine, by its first line: a log line
    // with the fields pEntry (places in pText) and the key nKey, or (pEntry null) text.
    bool MatchesLine(const char* pText, const VESKLOG_LINE_FIELDS* pEntry, long long nKey,
                     const CLineClock& clock) const;

private:
    // True with the alternatives of an expression that is plain text between '|' (ASCII
    // case folded as the expression's own ignoring of case folds it).
    static bool LiteralsOf(const std::string& strExpression, std::vector<std::string>& literals);
    static void LowerAscii(std::string& strText);
    bool AnyLiteralIn(std::string_view first, const std::string& strMore) const;
    bool HeadMatches(int nLevel, bool bHasPrefix, const char* pPrefix, size_t nPrefix,
                     bool bTimeKnown, const VESKLOG_TIME& time, long long nKey,
                     const CLineClock& clock) const;
    bool InRange(bool bTimeKnown, const VESKLOG_TIME& time, long long nKey,
                 const CLineClock& clock) const;

    bool m_bLevel = false;
    int m_nLevel = 0;
    bool m_bPrefix = false;
    bool m_bNoPrefix = false;
    std::vector<std::string> m_astrPrefixes;
    VESKLOG_TIME_BOUND m_since;
    VESKLOG_TIME_BOUND m_until;
    std::shared_ptr<std::regex> m_pExpression;
    // An expression of plain texts between '|' is searched as those texts.
    bool m_bLiterals = false;
    bool m_bIgnoreCase = false;
    std::vector<std::string> m_astrLiterals;  // in lower case for m_bIgnoreCase
    mutable std::string m_lowered;            // the message searched, in lower case
    bool m_bInvert = false;
};
