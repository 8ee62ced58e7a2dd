// The selection of log lines: level, prefix, time range, expression, inverted on demand.

#include "LineFilter.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Decides which log records pass by level, prefix, time range and expression, with the final
// answer inverted on demand. The setters parse option text once, and the matching methods then
// only read the result. Log times carry no year, so a clock is fed times in log order, counts the
// years itself and turns month, day and milliseconds into one growing key. Date bounds are placed
// on that same scale relative to the first time observed, so the clock needs to have seen a time
// before such bounds are tested.
const long DAY_MILLIS = 24L * 60 * 60 * 1000;
// Day of a year with room for 29 February, whatever the year: keys only need to grow.
const int MONTH_START[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// Reads one to nDigits digits and moves nPos past them; false means there was no digit at all.
// Further digits are left unread, so "12:000" fails later, when the caller finds text after the
// minute.
bool Number(const std::string& strText, size_t& nPos, int nDigits, long& nValue) {
    nValue = 0;
    int n = 0;
    while (nPos < strText.size() && isdigit(static_cast<unsigned char>(strText[nPos])) &&
           n < nDigits) {
        nValue = nValue * 10 + (strText[nPos++] - '0');
        ++n;
    }
    return n > 0;
}

// Parses "HH:MM[:SS[.mmm]]" from nPos to the end into the first and last millisecond of
// what it names.
bool ParseTimeOfDay(const std::string& strText, size_t nPos, long& nFirst, long& nLast) {
    long nHour, nMinute, nSecond = 0, nMillis = 0;
    // The span is the width of the smallest unit given. "12:00" covers 43200000 to 43259999,
    // "12:00:05" one second, and "12:00:05.5" the 100 ms from 43205500 to 43205599.
    long nSpan = 60 * 1000;
    if (!Number(strText, nPos, 2, nHour) || nPos >= strText.size() || strText[nPos++] != ':' ||
        !Number(strText, nPos, 2, nMinute))
        return false;
    if (nPos < strText.size() && strText[nPos] == ':') {
        ++nPos;
        if (!Number(strText, nPos, 2, nSecond)) return false;
        nSpan = 1000;
        if (nPos < strText.size() && strText[nPos] == '.') {
            const size_t nStart = ++nPos;
            if (!Number(strText, nPos, 3, nMillis)) return false;
            // ".5" is half a second: as many digits as given, the rest zero.
            for (size_t n = nPos - nStart; n < 3; ++n) nMillis *= 10;
            nSpan = nPos - nStart == 1 ? 100 : nPos - nStart == 2 ? 10 : 1;
        }
    }
    // Second 60 is let through for leap seconds; 12:00:60 then gets the same value as 12:01:00.
    if (nPos != strText.size() || nHour > 23 || nMinute > 59 || nSecond > 60) return false;
    nFirst = ((nHour * 60 + nMinute) * 60 + nSecond) * 1000 + nMillis;
    nLast = nFirst + nSpan - 1;
    return true;
}

// A wanted "db" accepts "db" and "db - main", but not "dbx". The length tests come first so that
// memcmp never reads past the nPrefix bytes, which need no terminating zero.
bool PrefixMatches(const std::string& strWanted, const char* pPrefix, size_t nPrefix) {
    if (nPrefix == strWanted.size() && memcmp(pPrefix, strWanted.data(), nPrefix) == 0) return true;
    // A component logger's prefix is "name - prefix" or the name alone.
    return nPrefix > strWanted.size() + 3 &&
           memcmp(pPrefix, strWanted.data(), strWanted.size()) == 0 &&
           memcmp(pPrefix + strWanted.size(), " - ", 3) == 0;
}

}  // namespace

// Every year is given 366 days. Dec 30 of year 0 is day 364 and Jan 1 of year 1 is day 366, two
// apart as in the calendar; between Feb 28 and Mar 1 a gap of one day remains in common years,
// which does not disturb the order.
long long CLineClock::Key(int nYear, const VESKLOG_TIME& time) {
    const long long nDay = MONTH_START[time.nMonth - 1] + time.nDay - 1;
    return (static_cast<long long>(nYear) * 366 + nDay) * DAY_MILLIS + time.nMillis;
}

// Undoes Key for a key counted in minutes, dropping the year. Minute 524885 is day 364 and 725
// minutes, and so gives Dec 30 12:05.
std::string CLineClock::MinuteLabel(long long nMinute) {
    const long long nDayMinutes = 24 * 60;
    const int nDay = static_cast<int>((nMinute / nDayMinutes) % 366);
    const int nOfDay = static_cast<int>(nMinute % nDayMinutes);
    int nMonth = 11;
    while (nMonth > 0 && MONTH_START[nMonth] > nDay) --nMonth;
    char szLabel[32];
    snprintf(szLabel, sizeof(szLabel), "%s %02d %02d:%02d", VESKLOG_MONTHS[nMonth],
             nDay - MONTH_START[nMonth] + 1, nOfDay / 60, nOfDay % 60);
    return szLabel;
}

// Must be called in log order, because a new year is recognised only by the month being lower than
// in the previous call. A time that goes back within the same month keeps its year and gets a
// smaller key.
void CLineClock::Observe(const VESKLOG_TIME& time) {
    if (!m_bAnchored) {
        m_bAnchored = true;
        m_anchor = time;
    } else if (time.nMonth < m_nLastMonth) {
        ++m_nYear;  // the month went back: a new year
    }
    m_nLastMonth = time.nMonth;
    m_nLastKey = Key(m_nYear, time);
}

// The bound is overwritten before the text has been checked, so its contents count only when the
// result is true.
bool VeskParseTimeBound(const std::string& strInput, VESKLOG_TIME_BOUND& bound) {
    // Blanks around and between the parts are not significant.
    std::string strText;
    for (char c : strInput) {
        if (c == ' ' || c == '\t') {
            if (!strText.empty() && strText.back() != ' ') strText += ' ';
        } else {
            strText += c;
        }
    }
    if (!strText.empty() && strText.back() == ' ') strText.pop_back();

    bound = VESKLOG_TIME_BOUND();
    bound.bSet = true;
    if (!strText.empty() && isalpha(static_cast<unsigned char>(strText[0]))) {
        // The length test guarantees that the blank at index 3 and the first digit of the day at
        // index 4 exist. Month names are therefore exactly three letters, in either case.
        if (strText.size() < 5 || strText[3] != ' ') return false;
        int nMonth = 0;
        for (int i = 0; i < 12 && nMonth == 0; ++i) {
            bool bSame = true;
            for (int k = 0; k < 3; ++k)
                bSame = bSame && tolower(static_cast<unsigned char>(strText[k])) ==
                                     tolower(static_cast<unsigned char>(VESKLOG_MONTHS[i][k]));
            if (bSame) nMonth = i + 1;
        }
        size_t nPos = 4;
        long nDay;
        // The longest each month is, in some year.
        static const int MONTH_DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (nMonth == 0 || !Number(strText, nPos, 2, nDay) || nDay < 1 ||
            nDay > MONTH_DAYS[nMonth - 1])
            return false;
        bound.bHasDate = true;
        bound.first.nMonth = bound.last.nMonth = nMonth;
        bound.first.nDay = bound.last.nDay = static_cast<int>(nDay);
        // A date alone stands for the whole day, so it works as an inclusive end as well as a
        // start.
        if (nPos == strText.size()) {
            bound.first.nMillis = 0;
            bound.last.nMillis = DAY_MILLIS - 1;
            return true;
        }
        if (strText[nPos] != ' ') return false;
        return ParseTimeOfDay(strText, nPos + 1, bound.first.nMillis, bound.last.nMillis);
    }
    // Without a date only the milliseconds are filled in; bHasDate stays unset, and InRange then
    // compares the time of day on each date.
    return ParseTimeOfDay(strText, 0, bound.first.nMillis, bound.last.nMillis);
}

bool CLineFilter::SetLevel(const std::string& strLevel, std::string& strError) {
    if (!VeskParseLevel(strLevel, m_nLevel)) {
        strError =
            "unknown level '" + strLevel + "' (CRIT, ERROR, WARN, INFO, FUNC, DEBUG or a number)";
        return false;
    }
    m_bLevel = true;
    return true;
}

bool CLineFilter::SetSince(const std::string& strTime, std::string& strError) {
    if (VeskParseTimeBound(strTime, m_since)) return true;
    strError = "cannot read the time '" + strTime + "' (e.g. \"Dec 23 12:00\" or \"12:00:05\")";
    return false;
}

bool CLineFilter::SetUntil(const std::string& strTime, std::string& strError) {
    if (VeskParseTimeBound(strTime, m_until)) return true;
    strError = "cannot read the time '" + strTime + "' (e.g. \"Dec 23 12:00\" or \"12:00:05\")";
    return false;
}

bool CLineFilter::SetExpression(const std::string& strExpression, bool bIgnoreCase,
                                std::string& strError) {
    try {
        std::regex::flag_type flags = std::regex::ECMAScript | std::regex::multiline;
        if (bIgnoreCase) flags |= std::regex::icase;
        // Compiled even when the literals will do the searching, since this is what reports a
        // malformed expression. If it throws, the previous expression and literals stay in place.
        m_pExpression = std::make_shared<std::regex>(strExpression, flags);
    } catch (const std::regex_error& e) {
        strError = "bad regular expression '" + strExpression + "': " + e.what();
        return false;
    }
    m_bIgnoreCase = bIgnoreCase;
    m_bLiterals = LiteralsOf(strExpression, m_astrLiterals);
    if (m_bLiterals && bIgnoreCase)
        for (std::string& strLiteral : m_astrLiterals) LowerAscii(strLiteral);
    return true;
}

// Splits "a\.b|c" into "a.b" and "c", so that a plain substring search can replace the regex. An
// empty alternative yields an empty literal, which is found in every text, just as the regex would
// match. After false the list may be half filled and must not be used.
bool CLineFilter::LiteralsOf(const std::string& strExpression, std::vector<std::string>& literals) {
    // Plain text and '|' between alternatives; a backslash before punctuation stands for
    // it. Anything else (classes, anchors, repeats, groups, escapes of letters or digits,
    // line breaks) is left to the expression.
    literals.assign(1, std::string());
    for (size_t i = 0; i < strExpression.size(); ++i) {
        const char c = strExpression[i];
        if (c == '|') {
            literals.emplace_back();
        } else if (c == '\\') {
            if (i + 1 >= strExpression.size()) return false;
            const unsigned char cNext = static_cast<unsigned char>(strExpression[++i]);
            if (!ispunct(cNext)) return false;
            literals.back() += static_cast<char>(cNext);
        } else if (strchr("^$.*+?()[]{}", c) != nullptr || c == '\n' || c == '\r' || c == 0) {
            return false;
        } else {
            literals.back() += c;
        }
    }
    return true;
}

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 sequences stay as they are.
void CLineFilter::LowerAscii(std::string& strText) {
    for (char& c : strText)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool CLineFilter::AnyLiteralIn(std::string_view first, const std::string& strMore) const {
    // A literal holds no line feed, so it is found in the pieces of the message apart.
    const std::string_view more(strMore);
    if (m_bIgnoreCase) {
        // The buffer is a member reused between calls although the method is const, so one filter
        // must not match in two threads at once.
        m_lowered.assign(first.data(), first.size());
        m_lowered += strMore;
        LowerAscii(m_lowered);
        const std::string_view whole(m_lowered);
        for (const std::string& strLiteral : m_astrLiterals)
            if (whole.find(strLiteral) != std::string_view::npos) return true;
        return false;
    }
    for (const std::string& strLiteral : m_astrLiterals)
        if (first.find(strLiteral) != std::string_view::npos ||
            more.find(strLiteral) != std::string_view::npos)
            return true;
    return false;
}

bool CLineFilter::InRange(bool bTimeKnown, const VESKLOG_TIME& time, long long nKey,
                          const CLineClock& clock) const {
    if (!m_since.bSet && !m_until.bSet) return true;
    if (!bTimeKnown) return false;
    const long nMillis = time.nMillis;
    // Bounds without a date: the time of day; since after until is a window across
    // midnight.
    const bool bSinceDay = m_since.bSet && !m_since.bHasDate;
    const bool bUntilDay = m_until.bSet && !m_until.bHasDate;
    // Since 22:00 until 02:00 keeps times from 79200000 on or up to 7259999. The two tests must be
    // joined by "or" here, as no time of day could satisfy both.
    if (bSinceDay && bUntilDay && m_since.first.nMillis > m_until.last.nMillis)
        return nMillis >= m_since.first.nMillis || nMillis <= m_until.last.nMillis;
    if (bSinceDay && nMillis < m_since.first.nMillis) return false;
    if (bUntilDay && nMillis > m_until.last.nMillis) return false;

    // Bounds with a date: in the year of the log's first line, or in the next year when that
    // puts them nearer to it (for a log that starts on Dec 30, "Jan 01" is two days later).
    const auto BoundKey = [&clock](const VESKLOG_TIME& time) {
        const long long nAnchor = CLineClock::Key(0, clock.Anchor());
        const long long nThisYear = CLineClock::Key(0, time);
        const long long nNextYear = CLineClock::Key(1, time);
        // For an anchor on Dec 30 (day 364), "Jan 01" is 364 days back but 2 ahead, so the next
        // year is taken. For an anchor on Jan 5 it is 4 back and 362 ahead, so it stays in this
        // year.
        if (nThisYear >= nAnchor) return nThisYear;
        return nAnchor - nThisYear <= nNextYear - nAnchor ? nThisYear : nNextYear;
    };
    if (m_since.bSet && m_since.bHasDate) {
        const long long nFirst = BoundKey(m_since.first);
        if (nKey < nFirst) return false;
    }
    if (m_until.bSet && m_until.bHasDate) {
        // The whole day or minute of the bound, in the year its first millisecond is in.
        const long long nFirst = BoundKey(m_until.first);
        // The end is reached by adding the bound's length to its placed start, so both ends always
        // fall in the same year.
        const long long nLast =
            nFirst + (CLineClock::Key(0, m_until.last) - CLineClock::Key(0, m_until.first));
        if (nKey > nLast) return false;
    }
    return true;
}

bool CLineFilter::HeadMatches(int nLevel, bool bHasPrefix, const char* pPrefix, size_t nPrefix,
                              bool bTimeKnown, const VESKLOG_TIME& time, long long nKey,
                              const CLineClock& clock) const {
    // Lower numbers are more severe: the chosen level and everything below it in number pass.
    if (m_bLevel && nLevel > m_nLevel) return false;
    if (m_bPrefix) {
        // Several prefixes are alternatives, and entries without a prefix pass only if they were
        // asked for.
        bool bAny = m_bNoPrefix && !bHasPrefix;
        for (const std::string& strPrefix : m_astrPrefixes)
            bAny = bAny || (bHasPrefix && PrefixMatches(strPrefix, pPrefix, nPrefix));
        if (!bAny) return false;
    }
    return InRange(bTimeKnown, time, nKey, clock);
}

bool CLineFilter::Matches(const CLogRecord& record, const CLineClock& clock) const {
    bool bMatch = true;
    if (record.m_nKind == RECORD_ENTRY) {
        const CLogLine& line = record.m_head;
        bMatch =
            HeadMatches(line.m_nLevel, line.m_bHasPrefix, line.Prefix().data(),
                        line.Prefix().size(), line.m_bTimeKnown, line.m_time, record.m_nKey, clock);
    } else if (m_bLevel || m_bPrefix || m_since.bSet || m_until.bSet) {
        // A record that is no entry has no level, prefix or time, so any such condition rejects
        // it. With an expression alone its text is still searched.
        bMatch = false;
    }
    if (bMatch && m_bLiterals) {
        const std::string_view first = record.m_bContinued ? std::string_view()
                                       : record.m_nKind == RECORD_ENTRY
                                           ? record.m_head.Message()
                                           : std::string_view(record.m_head.m_strText);
        // A continued record's lines come after a line feed each.
        bMatch = AnyLiteralIn(first, record.m_strMore);
    } else if (bMatch && m_pExpression) {
        bMatch = std::regex_search(record.Message(), *m_pExpression);
    }
    // Inversion applies to the combined result: an inverted filter also passes records that failed
    // on level or time.
    return bMatch != m_bInvert;
}

// Judges a line from its parsed fields, without building a record; pEntry is null for a line that
// is no entry. The expression plays no part, so the answer stands for the whole filter only when
// none is set.
bool CLineFilter::MatchesLine(const char* pText, const VESKLOG_LINE_FIELDS* pEntry, long long nKey,
                              const CLineClock& clock) const {
    bool bMatch = true;
    if (pEntry) {
        bMatch = HeadMatches(pEntry->nLevel, pEntry->bHasPrefix, pText + pEntry->nPrefixAt,
                             pEntry->nPrefixLength, pEntry->bTimeKnown, pEntry->time, nKey, clock);
    } else if (m_bLevel || m_bPrefix || m_since.bSet || m_until.bSet) {
        bMatch = false;
    }
    return bMatch != m_bInvert;
}
