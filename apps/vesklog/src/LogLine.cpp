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
static_assert(LOG_LEVEL_COUNT == 6, "the lengths below name every level");
const size_t LEVEL_NAME_LENGTHS[LOG_LEVEL_COUNT] = {strlen(LEVEL_NAMES[0]), strlen(LEVEL_NAMES[1]),
                                                    strlen(LEVEL_NAMES[2]), strlen(LEVEL_NAMES[3]),
                                                    strlen(LEVEL_NAMES[4]), strlen(LEVEL_NAMES[5])};

// Length of "Mar 07 09:15:02.047".
const size_t TIME_LENGTH = LOG_TIME_TEXT_LENGTH;
// What the line shows when the clock reading had no local time, up to its milliseconds.
const char UNKNOWN_TIME[] = VESK_LOG_UNKNOWN_TIME ".";

unsigned long MonthKey(const char* psz) {
    return (static_cast<unsigned long>(static_cast<unsigned char>(psz[0])) << 16) |
           (static_cast<unsigned long>(static_cast<unsigned char>(psz[1])) << 8) |
           static_cast<unsigned char>(psz[2]);
}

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

// A decimal number, optionally negative, that fits an int; all of psz[0..n).
bool ParseInt(const char* psz, size_t nLength, int& nValue) {
    size_t i = 0;
    bool bNegative = false;
    if (i < nLength && (psz[i] == '-' || psz[i] == '+')) bNegative = psz[i++] == '-';
    if (i == nLength) return false;
    long long n = 0;
    for (; i < nLength; ++i) {
        if (psz[i] < '0' || psz[i] > '9') return false;
        n = n * 10 + (psz[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (bNegative) n = -n;
    if (n < INT_MIN || n > INT_MAX) return false;
    nValue = static_cast<int>(n);
    return true;
}

bool ParseInt(const std::string& strText, int& nValue) {
    return ParseInt(strText.data(), strText.size(), nValue);
}

// Matches all of psz[0..nLength) against pszFormat, whose only conversions are "%d" (an
// int, as the library's printf writes it); the numbers go to anNumbers, at most two.
bool MatchFormat(const char* psz, size_t nLength, const char* pszFormat, long long anNumbers[2]) {
    size_t nPos = 0;
    int nNumber = 0;
    for (const char* p = pszFormat; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            size_t nEnd = nPos;
            if (nEnd < nLength && psz[nEnd] == '-') ++nEnd;
            while (nEnd < nLength && psz[nEnd] >= '0' && psz[nEnd] <= '9') ++nEnd;
            int n = 0;
            if (nNumber >= 2 || !ParseInt(psz + nPos, nEnd - nPos, n)) return false;
            anNumbers[nNumber++] = n;
            nPos = nEnd;
            ++p;
        } else {
            if (nPos >= nLength || psz[nPos] != *p) return false;
            ++nPos;
        }
    }
    return nPos == nLength;
}

}  // namespace

bool VeskParseLineTime(const char* psz, size_t nLength, VESKLOG_TIME& time) {
    if (nLength < TIME_LENGTH) return false;
    // The month by its three letters as one number.
    static const struct MONTH_KEYS {
        unsigned long an[12];
        MONTH_KEYS() {
            for (int i = 0; i < 12; ++i) an[i] = MonthKey(VESKLOG_MONTHS[i]);
        }
    } months;
    const unsigned long nKey = MonthKey(psz + LOG_TIME_MONTH_AT);
    int nMonth = 0;
    for (int i = 0; i < 12 && nMonth == 0; ++i)
        if (months.an[i] == nKey) nMonth = i + 1;
    long nDay, nHour, nMinute, nSecond, nMillis;
    if (nMonth == 0 || psz[LOG_TIME_DAY_AT - 1] != ' ' || !Digits(psz + LOG_TIME_DAY_AT, 2, nDay) ||
        psz[LOG_TIME_HOUR_AT - 1] != ' ' || !Digits(psz + LOG_TIME_HOUR_AT, 2, nHour) ||
        psz[LOG_TIME_MINUTE_AT - 1] != ':' || !Digits(psz + LOG_TIME_MINUTE_AT, 2, nMinute) ||
        psz[LOG_TIME_SECOND_AT - 1] != ':' || !Digits(psz + LOG_TIME_SECOND_AT, 2, nSecond) ||
        psz[LOG_TIME_MILLIS_AT - 1] != '.' || !Digits(psz + LOG_TIME_MILLIS_AT, 3, nMillis))
        return false;
    if (nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 || nSecond > 60) return false;
    time.nMonth = nMonth;
    time.nDay = static_cast<int>(nDay);
    time.nMillis = ((nHour * 60 + nMinute) * 60 + nSecond) * 1000 + nMillis;
    return true;
}

void CLogLine::Parse(const std::string& strText) {
    m_strText = strText;
    ParseText();
}

void VeskTakeLineApart(const char* psz, size_t nLength, VESKLOG_LINE_FIELDS& fields) {
    fields = VESKLOG_LINE_FIELDS();
    // Only a line that starts as a notice does is compared with the notices.
    if (nLength > 0 &&
        (psz[0] == VESK_LOG_NOTICE_1_FORMAT[0] || psz[0] == VESK_LOG_NOTICE_2_FORMAT[0])) {
        long long nFirst, nSecond;
        const int nNotice = VeskParseNotice(psz, nLength, nFirst, nSecond);
        if (nNotice != LINE_TEXT) {
            fields.nKind = nNotice;
            return;
        }
    }

    // The time, a tab, the level, a tab: anything else is text.
    if (nLength < TIME_LENGTH + 2 || psz[TIME_LENGTH] != '\t') return;
    VESKLOG_TIME time;
    if (VeskParseLineTime(psz, nLength, time)) {
        fields.bTimeKnown = true;
        fields.time = time;
    } else {
        long nMillis;
        if (memcmp(psz, UNKNOWN_TIME, sizeof(UNKNOWN_TIME) - 1) != 0 ||
            !Digits(psz + LOG_TIME_MILLIS_AT, 3, nMillis))
            return;
    }
    const size_t nLevelAt = TIME_LENGTH + 1;
    const char* pLevelEnd =
        static_cast<const char*>(memchr(psz + nLevelAt, '\t', nLength - nLevelAt));
    if (pLevelEnd == nullptr) return;
    const size_t nLevelLength = static_cast<size_t>(pLevelEnd - psz) - nLevelAt;
    int nLevel = -1;
    for (int i = 0; i < LOG_LEVEL_COUNT && nLevel < 0; ++i)
        if (LEVEL_NAME_LENGTHS[i] == nLevelLength && LEVEL_NAMES[i][0] == psz[nLevelAt] &&
            memcmp(psz + nLevelAt, LEVEL_NAMES[i], nLevelLength) == 0)
            nLevel = i;
    if (nLevel < 0 && !ParseInt(psz + nLevelAt, nLevelLength, nLevel)) return;

    fields.nKind = LINE_ENTRY;
    fields.nLevel = nLevel;
    fields.nLevelAt = nLevelAt;
    fields.nLevelLength = nLevelLength;
    size_t nMessageAt = nLevelAt + nLevelLength + 1;
    // "[text] " at the start of the message is the prefix: up to the first "] ".
    if (nMessageAt < nLength && psz[nMessageAt] == '[') {
        for (size_t i = nMessageAt + 1; i + 1 < nLength; ++i) {
            const char* pClose = static_cast<const char*>(memchr(psz + i, ']', nLength - 1 - i));
            if (pClose == nullptr) break;
            i = static_cast<size_t>(pClose - psz);
            if (psz[i + 1] != ' ') continue;
            fields.bHasPrefix = true;
            fields.nPrefixAt = nMessageAt + 1;
            fields.nPrefixLength = i - nMessageAt - 1;
            nMessageAt = i + 2;
            break;
        }
    }
    fields.nMessageAt = nMessageAt;
}

void CLogLine::ParseText() {
    VeskTakeLineApart(m_strText.data(), m_strText.size(), m_fields);
    m_nKind = m_fields.nKind;
    m_bTimeKnown = m_fields.bTimeKnown;
    m_time = m_fields.time;
    m_nLevel = m_fields.nLevel;
    m_bHasPrefix = m_fields.bHasPrefix;
}

int VeskParseNotice(const std::string& strText, long long& nFirst, long long& nSecond) {
    return VeskParseNotice(strText.data(), strText.size(), nFirst, nSecond);
}

int VeskParseNotice(const char* psz, size_t nLength, long long& nFirst, long long& nSecond) {
    nFirst = nSecond = 0;
    long long anNumbers[2] = {0, 0};
    if (MatchFormat(psz, nLength, VESK_LOG_NOTICE_1_FORMAT, anNumbers)) {
        nFirst = anNumbers[0];
        return LINE_NOTICE_1;
    }
    if (MatchFormat(psz, nLength, VESK_LOG_NOTICE_2_FORMAT, anNumbers)) {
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
    // The head's message (a text record: its line), then the lines after it, each after
    // its line break; a continued record's lines alone.
    if (m_bContinued) return m_strMore.empty() ? m_strMore : m_strMore.substr(1);
    std::string strMessage(m_nKind == RECORD_ENTRY ? m_head.Message()
                                                   : std::string_view(m_head.m_strText));
    strMessage += m_strMore;
    return strMessage;
}

void CLogRecord::Clear() {
    m_nKind = RECORD_TEXT;
    m_strMore.clear();
    m_nLineCount = 0;
    m_bContinued = false;
    m_nOffset = 0;
    m_nLeftOut = 0;
    m_nKey = 0;
    m_nBytes = 0;
}

void CLogRecord::AddFirstLine() {
    ++m_nLineCount;
    m_nBytes += m_head.m_strText.size();
}

void CLogRecord::AddLine(const std::string& strLine) {
    m_strMore += '\n';
    m_strMore += strLine;
    ++m_nLineCount;
    m_nBytes += strLine.size();
}

std::string VeskCutMarker(unsigned long long nLeftOut) {
    return "...[vesklog: " + std::to_string(nLeftOut) + " bytes left out]";
}
