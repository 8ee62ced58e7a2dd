// Taking a log line apart into its fields, and the notice lines of a trimmed log.

#include "LogLine.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "core/LogLayout.h"

// Splits one log line into time, level, prefix and message by fixed positions and tabs, and turns
// a record's lines back into one message. CLogLine::Parse tries the two notice formats first, then
// the time, then the level, and leaves the line as LINE_TEXT as soon as a step fails. The month
// and level tables, built from the layout header's macros, serve both the line parser and the
// conversions between level names and numbers. The parsing keeps no state between calls.
const char* const VESKLOG_MONTHS[12] = VESK_LOG_MONTH_NAMES();

namespace {

const char* const LEVEL_NAMES[LOG_LEVEL_COUNT] = VESK_LOG_LEVEL_NAMES();

// Length of "Mar 07 09:15:02.047".
const size_t TIME_LENGTH = LOG_TIME_TEXT_LENGTH;
// What the line shows when the clock reading had no local time, up to its milliseconds.
const char UNKNOWN_TIME[] = VESK_LOG_UNKNOWN_TIME ".";

// Refuses signs and blanks as well as letters, so a field must be filled with digits: "047" gives
// 47, " 47" fails. The caller must make sure that nCount bytes can be read.
bool Digits(const char* psz, int nCount, long& nValue) {
    nValue = 0;
    for (int i = 0; i < nCount; ++i) {
        if (psz[i] < '0' || psz[i] > '9') return false;
        nValue = nValue * 10 + (psz[i] - '0');
    }
    return true;
}

bool SameNoCase(const std::string& a, const char* b) {
    const size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A decimal number, optionally negative, that fits an int; the whole text.
bool ParseInt(const std::string& strText, int& nValue) {
    size_t i = 0;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '-' || strText[i] == '+'))
        bNegative = strText[i++] == '-';
    if (i == strText.size()) return false;
    long long n = 0;
    for (; i < strText.size(); ++i) {
        if (strText[i] < '0' || strText[i] > '9') return false;
        n = n * 10 + (strText[i] - '0');
        // Checked after each digit, so n can't overflow however long the text is. One more than
        // INT_MAX is let through for "-2147483648"; without a minus sign the range check below
        // refuses it.
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (bNegative) n = -n;
    if (n < INT_MIN || n > INT_MAX) return false;
    nValue = static_cast<int>(n);
    return true;
}

// Matches the whole of strText against pszFormat, whose only conversions are "%d" (an int,
// as the library's printf writes it); the numbers go to anNumbers, at most two.
bool MatchFormat(const std::string& strText, const char* pszFormat, long long anNumbers[2]) {
    size_t nPos = 0;
    int nNumber = 0;
    for (const char* p = pszFormat; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            size_t nEnd = nPos;
            // Only a minus sign is taken here, although ParseInt would accept a plus. With no
            // digits the piece is empty or a lone "-", which ParseInt refuses.
            if (nEnd < strText.size() && strText[nEnd] == '-') ++nEnd;
            while (nEnd < strText.size() && strText[nEnd] >= '0' && strText[nEnd] <= '9') ++nEnd;
            int n = 0;
            if (nNumber >= 2 || !ParseInt(strText.substr(nPos, nEnd - nPos), n)) return false;
            anNumbers[nNumber++] = n;
            nPos = nEnd;
            ++p;
        } else {
            if (nPos >= strText.size() || strText[nPos] != *p) return false;
            ++nPos;
        }
    }
    // Text left over after the format means no match.
    return nPos == strText.size();
}

}  // namespace

bool VeskParseLineTime(const char* psz, size_t nLength, VESKLOG_TIME& time) {
    if (nLength < TIME_LENGTH) return false;
    int nMonth = 0;
    for (int i = 0; i < 12 && nMonth == 0; ++i)
        if (memcmp(psz + LOG_TIME_MONTH_AT, VESKLOG_MONTHS[i], 3) == 0) nMonth = i + 1;
    long nDay, nHour, nMinute, nSecond, nMillis;
    if (nMonth == 0 || psz[LOG_TIME_DAY_AT - 1] != ' ' || !Digits(psz + LOG_TIME_DAY_AT, 2, nDay) ||
        psz[LOG_TIME_HOUR_AT - 1] != ' ' || !Digits(psz + LOG_TIME_HOUR_AT, 2, nHour) ||
        psz[LOG_TIME_MINUTE_AT - 1] != ':' || !Digits(psz + LOG_TIME_MINUTE_AT, 2, nMinute) ||
        psz[LOG_TIME_SECOND_AT - 1] != ':' || !Digits(psz + LOG_TIME_SECOND_AT, 2, nSecond) ||
        psz[LOG_TIME_MILLIS_AT - 1] != '.' || !Digits(psz + LOG_TIME_MILLIS_AT, 3, nMillis))
        return false;
    // Second 60 is let through for a leap second. The day is not checked against the month, so
    // "Feb 31" passes.
    if (nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 || nSecond > 60) return false;
    time.nMonth = nMonth;
    time.nDay = static_cast<int>(nDay);
    // For 09:15:02.047: 9 * 60 + 15 = 555 minutes, 555 * 60 + 2 = 33302 seconds, so 33302047
    // milliseconds.
    time.nMillis = ((nHour * 60 + nMinute) * 60 + nSecond) * 1000 + nMillis;
    return true;
}

void CLogLine::Parse(const std::string& strText) {
    *this = CLogLine();
    m_strText = strText;
    long long nFirst, nSecond;
    const int nNotice = VeskParseNotice(strText, nFirst, nSecond);
    if (nNotice != LINE_TEXT) {
        m_nKind = nNotice;
        return;
    }

    // The time, a tab, the level, a tab: anything else is text.
    if (strText.size() < TIME_LENGTH + 2 || strText[TIME_LENGTH] != '\t') return;
    VESKLOG_TIME time;
    if (VeskParseLineTime(strText.data(), strText.size(), time)) {
        m_bTimeKnown = true;
        m_time = time;
    } else {
        long nMillis;
        // A line without a local time still carries its milliseconds, so these must be digits;
        // m_bTimeKnown stays false and the line can still be an entry.
        if (strText.compare(0, sizeof(UNKNOWN_TIME) - 1, UNKNOWN_TIME) != 0 ||
            !Digits(strText.data() + LOG_TIME_MILLIS_AT, 3, nMillis))
            return;
    }
    const size_t nLevelEnd = strText.find('\t', TIME_LENGTH + 1);
    if (nLevelEnd == std::string::npos) return;
    const std::string strLevel = strText.substr(TIME_LENGTH + 1, nLevelEnd - TIME_LENGTH - 1);
    int nLevel = -1;
    for (int i = 0; i < LOG_LEVEL_COUNT && nLevel < 0; ++i)
        if (strLevel == LEVEL_NAMES[i]) nLevel = i;
    // A level outside the table is written as its number, so "7" is taken as 7; an empty level or
    // an unknown word leaves the line as text.
    if (nLevel < 0 && !ParseInt(strLevel, nLevel)) return;

    // Set only once time and level have both passed. m_bTimeKnown may already be true on a line
    // that stays LINE_TEXT, so test the kind first.
    m_nKind = LINE_ENTRY;
    m_strTime = strText.substr(0, TIME_LENGTH);
    m_nLevel = nLevel;
    m_strLevel = strLevel;
    m_strMessage = strText.substr(nLevelEnd + 1);
    // "[text] " at the start of the message is the prefix: up to the first "] ".
    if (!m_strMessage.empty() && m_strMessage[0] == '[') {
        const size_t nClose = m_strMessage.find("] ");
        if (nClose != std::string::npos) {
            m_bHasPrefix = true;
            // In "[Pump] Pressure 3 bar" nClose is 5: the prefix is the 4 characters from 1, and
            // erasing 7 leaves "Pressure 3 bar".
            m_strPrefix = m_strMessage.substr(1, nClose - 1);
            m_strMessage.erase(0, nClose + 2);
        }
    }
}

int VeskParseNotice(const std::string& strText, long long& nFirst, long long& nSecond) {
    nFirst = nSecond = 0;
    // A failed match may leave numbers in here, so they are copied out only after a format has
    // matched in full.
    long long anNumbers[2] = {0, 0};
    if (MatchFormat(strText, VESK_LOG_NOTICE_1_FORMAT, anNumbers)) {
        nFirst = anNumbers[0];
        return LINE_NOTICE_1;
    }
    if (MatchFormat(strText, VESK_LOG_NOTICE_2_FORMAT, anNumbers)) {
        nFirst = anNumbers[0];
        nSecond = anNumbers[1];
        return LINE_NOTICE_2;
    }
    return LINE_TEXT;
}

bool VeskParseLevel(const std::string& strText, int& nLevel) {
    for (int i = 0; i < LOG_LEVEL_COUNT; ++i) {
        if (SameNoCase(strText, LEVEL_NAMES[i])) {
            nLevel = i;
            return true;
        }
    }
    if (SameNoCase(strText, "CRITICAL")) return nLevel = 0, true;
    if (SameNoCase(strText, "WARNING")) return nLevel = 2, true;
    if (SameNoCase(strText, "FUNCTION")) return nLevel = 4, true;
    // The number is not held to the table's range, and nLevel keeps its old value when the text is
    // refused.
    return ParseInt(strText, nLevel);
}

std::string VeskLevelName(int nLevel) {
    if (nLevel >= 0 && nLevel < LOG_LEVEL_COUNT) return LEVEL_NAMES[nLevel];
    return std::to_string(nLevel);
}

std::string CLogRecord::Message() const {
    std::string strMessage;
    size_t nFirst = 0;
    // The first of m_lines still has the time, level and prefix in it, so the parsed message
    // stands in for it. A continued record's head belongs to the earlier record, so there every
    // line is taken from m_lines.
    if (m_nKind == RECORD_ENTRY && !m_bContinued) {
        strMessage = m_head.m_strMessage;
        nFirst = 1;
    }
    for (size_t i = nFirst; i < m_lines.size(); ++i) {
        if (i > 0) strMessage += '\n';
        strMessage += m_lines[i];
    }
    return strMessage;
}

std::string VeskCutMarker(unsigned long long nLeftOut) {
    return "...[vesklog: " + std::to_string(nLeftOut) + " bytes left out]";
}
