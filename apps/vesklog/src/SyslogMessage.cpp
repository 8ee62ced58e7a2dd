// Records as RFC 5424 syslog messages.

#include "SyslogMessage.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Builds RFC 5424 messages from log records and from gaps, and turns free text into fields for
// their headers. VeskSyslogRecord and VeskSyslogGap follow the same path: Head writes the fields
// up to MSGID, AddParam fills one structured data element, and Msg adds the text, so both kinds of
// message share one layout and one escaping. Head inserts the host and application name as they
// stand, so they have to come out of VeskSyslogField or VeskSyslogAppName beforehand. No state is
// kept between calls.
const char BOM[] = "\xEF\xBB\xBF";

struct FACILITY_NAME {
    const char* pszName;
    int nFacility;
};

// Names are lower case because VeskParseFacility lowers its key before it compares. Facility 15
// has no name here and can be chosen only by number.
const FACILITY_NAME FACILITIES[] = {
    {"kern", 0},      {"user", 1},    {"mail", 2},    {"daemon", 3},    {"auth", 4},
    {"syslog", 5},    {"lpr", 6},     {"news", 7},    {"uucp", 8},      {"cron", 9},
    {"authpriv", 10}, {"ftp", 11},    {"ntp", 12},    {"security", 13}, {"console", 14},
    {"local0", 16},   {"local1", 17}, {"local2", 18}, {"local3", 19},   {"local4", 20},
    {"local5", 21},   {"local6", 22}, {"local7", 23},
};

// A PARAM-VALUE: '"', '\' and ']' escaped with a backslash.
std::string ParamValue(std::string_view strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (char c : strText) {
        if (c == '"' || c == '\\' || c == ']') strOut += '\\';
        strOut += c;
    }
    return strOut;
}

// The blank goes in front, so an element begins with its bare SD-ID and may have no parameters at
// all. Only the value is escaped; pszName must already be a valid name.
void AddParam(std::string& strSd, const char* pszName, std::string_view strValue) {
    strSd += ' ';
    strSd += pszName;
    strSd += "=\"";
    strSd += ParamValue(strValue);
    strSd += '"';
}

// Facility 1 with severity 3 gives 1 * 8 + 3, so the message starts with "<11>1 ". The blank at
// the end lets the structured data follow directly.
std::string Head(const VESKLOG_SYSLOG_HEADER& header, int nSeverity,
                 const std::string& strTimestamp) {
    return "<" + std::to_string(header.nFacility * 8 + nSeverity) + ">1 " + strTimestamp + " " +
           header.strHostName + " " + header.strAppName + " - - ";
}

std::string Msg(const VESKLOG_SYSLOG_HEADER& header, const std::string& strText) {
    return header.bBom ? BOM + strText : strText;
}

}  // namespace

bool VeskParseFacility(const std::string& strText, int& nFacility, std::string& strError) {
    std::string strKey;
    // Lowered by ASCII range, independent of the locale: "LOCAL0" finds "local0".
    for (char c : strText) strKey += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const FACILITY_NAME& facility : FACILITIES) {
        if (strKey == facility.pszName) {
            nFacility = facility.nFacility;
            return true;
        }
    }
    // Two digits at most keep atoi from overflowing, and the digit test refuses signs and blanks.
    // "07" is taken as 7, while "24" falls through to the error and leaves nFacility as it was.
    if (!strText.empty() && strText.size() <= 2 &&
        strText.find_first_not_of("0123456789") == std::string::npos) {
        const int n = atoi(strText.c_str());
        if (n <= 23) {
            nFacility = n;
            return true;
        }
    }
    strError = "--facility: '" + strText +
               "' is no facility (a name such as user, daemon, local0 to local7, or a number "
               "from 0 to 23)";
    return false;
}

int VeskSyslogSeverity(int nLevel) {
    switch (nLevel) {
        case 0:
            return 2;
        case 1:
            return 3;
        case 2:
            return 4;
        case 3:
            return 6;
        default:
            return nLevel < 0 ? 2 : 7;
    }
}

std::string VeskSyslogField(const std::string& strText, size_t nMax) {
    std::string strOut;
    for (size_t i = 0; i < strText.size() && strOut.size() < nMax; ++i) {
        const unsigned char c = static_cast<unsigned char>(strText[i]);
        if (c >= 0x80) {
            // One '_' for a character beyond ASCII, not one for each of its bytes.
            while (i + 1 < strText.size() &&
                   (static_cast<unsigned char>(strText[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
        // A blank (32) is replaced too, since it would end the header field early. Each pass adds
        // one byte, so nMax counts the characters written, not the bytes read.
        strOut += c >= 33 && c <= 126 ? static_cast<char>(c) : '_';
    }
    return strOut.empty() ? std::string("-") : strOut;
}

std::string VeskSyslogAppName(const std::string& strLogPath) {
    const size_t nSlash = strLogPath.find_last_of("/\\");
    std::string strName = nSlash == std::string::npos ? strLogPath : strLogPath.substr(nSlash + 1);
    const size_t nDot = strName.rfind('.');
    // Only the last extension goes: "motor.old.log" becomes "motor.old". A name whose only dot
    // comes first, such as ".log", stays whole.
    if (nDot != std::string::npos && nDot > 0) strName.erase(nDot);
    return VeskSyslogField(strName, 48);
}

std::string VeskSyslogRecord(const VESKLOG_SYSLOG_HEADER& header, const CLogRecord& record,
                             const std::string& strTimestamp) {
    const CLogLine& head = record.m_head;
    const bool bEntry = head.m_nKind == LINE_ENTRY;
    std::string strSd = "[";
    strSd += VESKLOG_SD_ID;
    if (bEntry && head.m_bHasPrefix) {
        const std::string_view prefix = head.Prefix();
        AddParam(strSd, "prefix", prefix);
        // Split at the first " - ": "A - B - C" gives component "A" and logger "B - C". Without a
        // separator, substr with npos takes the whole prefix as the component.
        const size_t nDash = prefix.find(" - ");
        AddParam(strSd, "component", prefix.substr(0, nDash));
        if (nDash != std::string_view::npos) AddParam(strSd, "logger", prefix.substr(nDash + 3));
    }
    if (bEntry) AddParam(strSd, "level", head.Level());
    if (record.m_bContinued) AddParam(strSd, "continued", "1");
    strSd += "] ";
    const int nSeverity = bEntry ? VeskSyslogSeverity(head.m_nLevel) : 6;
    return Head(header, nSeverity, strTimestamp) + strSd + Msg(header, record.Message());
}

std::string VeskGapText(const VESKLOG_GAP& gap) {
    std::string strText = gap.strLog + ": records were trimmed away before they were read";
    std::string strWhich;
    if (!gap.strAfter.empty()) strWhich += " after " + gap.strAfter;
    if (!gap.strAfter.empty() && !gap.strBefore.empty()) strWhich += " and";
    if (!gap.strBefore.empty()) strWhich += " before " + gap.strBefore;
    std::string strHowMuch;
    // 0 is a known span and prints as "0.000 s"; only a negative value leaves it out. The
    // remainder is padded to three digits, so 2065 becomes "2.065 s".
    if (gap.nMillis >= 0) {
        char szSpan[32];
        snprintf(szSpan, sizeof(szSpan), "%lld.%03lld s", gap.nMillis / 1000, gap.nMillis % 1000);
        strHowMuch += std::string(", ") + szSpan;
    }
    if (gap.nBytes > 0) strHowMuch += ", about " + std::to_string(gap.nBytes) + " bytes";
    // With no record on either side, "those" would have nothing to refer to, so the sentence is
    // built differently.
    if (strWhich.empty()) return strText + ": they are missing" + strHowMuch;
    return strText + ": those" + strWhich + strHowMuch + " are missing";
}

std::string VeskSyslogGap(const VESKLOG_SYSLOG_HEADER& header, const std::string& strTimestamp,
                          const VESKLOG_GAP& gap) {
    std::string strSd = "[gap@32473";
    // The parameters are added under the same conditions as the parts of VeskGapText, so the
    // element and the text state the same facts.
    AddParam(strSd, "log", gap.strLog);
    if (!gap.strAfter.empty()) AddParam(strSd, "after", gap.strAfter);
    if (!gap.strBefore.empty()) AddParam(strSd, "before", gap.strBefore);
    if (gap.nMillis >= 0) AddParam(strSd, "missing_ms", std::to_string(gap.nMillis));
    if (gap.nBytes > 0) AddParam(strSd, "missing_bytes", std::to_string(gap.nBytes));
    strSd += "] ";
    return Head(header, 4, strTimestamp) + strSd + Msg(header, "vesklog: " + VeskGapText(gap));
}
