// Taking a log line apart into its fields, and the notice lines of a trimmed log.

#include "LogLine.h"

#include <cctype>
#include <climits>
#include <cstring>

const char* const VESKLOG_MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

const char* const LEVEL_NAMES[6] = {"CRIT", "ERROR", "WARN", "INFO", "FUNC", "DEBUG"};

// Length of "Mar 07 09:15:02.047".
const size_t TIME_LENGTH = 19;
// What the line shows when the clock reading had no local time.
const char UNKNOWN_TIME[] = "??? ?? ??:??:??.";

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
        if (n > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (bNegative) n = -n;
    if (n < INT_MIN || n > INT_MAX) return false;
    nValue = static_cast<int>(n);
    return true;
}

// Matches strText from nPos against the literal pszText; advances nPos.
bool Literal(const std::string& strText, size_t& nPos, const char* pszText) {
    const size_t n = strlen(pszText);
    if (strText.compare(nPos, n, pszText) != 0) return false;
    nPos += n;
    return true;
}

// A bracketed number "[n]" at nPos (as %d writes it); advances nPos.
bool BracketedNumber(const std::string& strText, size_t& nPos, long long& nValue) {
    if (nPos >= strText.size() || strText[nPos] != '[') return false;
    const size_t nEnd = strText.find(']', nPos + 1);
    if (nEnd == std::string::npos) return false;
    int n = 0;
    if (!ParseInt(strText.substr(nPos + 1, nEnd - nPos - 1), n)) return false;
    nValue = n;
    nPos = nEnd + 1;
    return true;
}

}  // namespace

bool VeskParseLineTime(const char* psz, size_t nLength, VESKLOG_TIME& time) {
    if (nLength < TIME_LENGTH) return false;
    int nMonth = 0;
    for (int i = 0; i < 12 && nMonth == 0; ++i)
        if (memcmp(psz, VESKLOG_MONTHS[i], 3) == 0) nMonth = i + 1;
    long nDay, nHour, nMinute, nSecond, nMillis;
    if (nMonth == 0 || psz[3] != ' ' || !Digits(psz + 4, 2, nDay) || psz[6] != ' ' ||
        !Digits(psz + 7, 2, nHour) || psz[9] != ':' || !Digits(psz + 10, 2, nMinute) ||
        psz[12] != ':' || !Digits(psz + 13, 2, nSecond) || psz[15] != '.' ||
        !Digits(psz + 16, 3, nMillis))
        return false;
    if (nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 || nSecond > 60) return false;
    time.nMonth = nMonth;
    time.nDay = static_cast<int>(nDay);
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
        if (strText.compare(0, sizeof(UNKNOWN_TIME) - 1, UNKNOWN_TIME) != 0 ||
            !Digits(strText.data() + 16, 3, nMillis))
            return;
    }
    const size_t nLevelEnd = strText.find('\t', TIME_LENGTH + 1);
    if (nLevelEnd == std::string::npos) return;
    const std::string strLevel = strText.substr(TIME_LENGTH + 1, nLevelEnd - TIME_LENGTH - 1);
    int nLevel = -1;
    for (int i = 0; i < 6 && nLevel < 0; ++i)
        if (strLevel == LEVEL_NAMES[i]) nLevel = i;
    if (nLevel < 0 && !ParseInt(strLevel, nLevel)) return;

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
            m_strPrefix = m_strMessage.substr(1, nClose - 1);
            m_strMessage.erase(0, nClose + 2);
        }
    }
}

int VeskParseNotice(const std::string& strText, long long& nFirst, long long& nSecond) {
    size_t nPos = 0;
    nFirst = nSecond = 0;
    if (Literal(strText, nPos, "Automatic log file size control keeps log size below ") &&
        BracketedNumber(strText, nPos, nFirst) && Literal(strText, nPos, " KBytes") &&
        nPos == strText.size())
        return LINE_NOTICE_1;
    nPos = 0;
    if (Literal(strText, nPos, "Log info was reduced from ") &&
        BracketedNumber(strText, nPos, nFirst) && Literal(strText, nPos, " KBytes to ") &&
        BracketedNumber(strText, nPos, nSecond) && Literal(strText, nPos, " KBytes") &&
        nPos == strText.size())
        return LINE_NOTICE_2;
    return LINE_TEXT;
}

bool VeskParseLevel(const std::string& strText, int& nLevel) {
    for (int i = 0; i < 6; ++i) {
        if (SameNoCase(strText, LEVEL_NAMES[i])) {
            nLevel = i;
            return true;
        }
    }
    if (SameNoCase(strText, "CRITICAL")) return nLevel = 0, true;
    if (SameNoCase(strText, "WARNING")) return nLevel = 2, true;
    if (SameNoCase(strText, "FUNCTION")) return nLevel = 4, true;
    return ParseInt(strText, nLevel);
}

std::string VeskLevelName(int nLevel) {
    if (nLevel >= 0 && nLevel < 6) return LEVEL_NAMES[nLevel];
    return std::to_string(nLevel);
}
