// Printing lines as text or JSON.

#include "LineOutput.h"

#include <nlohmann/json.hpp>

#include "LineTime.h"

namespace {

// Colours by level: the more severe, the louder; debug lines dim.
const char* LevelColor(int nLevel) {
    if (nLevel <= 0) return "\x1b[1;31m";  // CRIT (and levels below it): bold red
    switch (nLevel) {
        case 1:
            return "\x1b[31m";  // ERROR: red
        case 2:
            return "\x1b[33m";  // WARN: yellow
        case 3:
            return nullptr;  // INFO: as the terminal has it
        case 4:
            return "\x1b[36m";  // FUNC: cyan
        default:
            return "\x1b[2m";  // DEBUG and beyond: dim
    }
}
const char NOTICE_COLOR[] = "\x1b[1;35m";  // bold magenta
const char COLOR_RESET[] = "\x1b[0m";

void AddOrigin(nlohmann::ordered_json& object, const VESKLOG_ORIGIN& origin, bool bFileNames) {
    if (bFileNames && origin.pstrFile) object["file"] = *origin.pstrFile;
    if (origin.bPid)
        object["pid"] = origin.nPid;
    else
        object["offset"] = origin.nOffset;
}

}  // namespace

std::string VeskEscapeControls(const std::string& strText) {
    static const char HEX[] = "0123456789abcdef";
    std::string strOut;
    size_t nClean = 0;  // text before this is copied
    const size_t n = strText.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(strText[i]);
        const bool bC0 = (c < 0x20 && c != '\t') || c == 0x7F;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        const bool bC1 = c == 0xC2 && i + 1 < n &&
                         static_cast<unsigned char>(strText[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(strText[i + 1]) <= 0x9F;
        if (!bC0 && !bC1) continue;
        if (strOut.empty()) strOut.reserve(n + 16);
        strOut.append(strText, nClean, i - nClean);
        if (bC0) {
            strOut += "\\x";
            strOut += HEX[c >> 4];
            strOut += HEX[c & 15];
            nClean = i + 1;
        } else {
            const unsigned char c1 = static_cast<unsigned char>(strText[i + 1]);
            strOut += "\\u00";
            strOut += HEX[c1 >> 4];
            strOut += HEX[c1 & 15];
            nClean = i + 2;
            ++i;
        }
    }
    if (nClean == 0) return strText;
    strOut.append(strText, nClean, std::string::npos);
    return strOut;
}

void CLineOutput::Text(const std::string& strLine, const char* pszColor,
                       const VESKLOG_ORIGIN& origin) {
    const std::string strText = m_options.bRaw ? strLine : VeskEscapeControls(strLine);
    std::string strOut;
    if (m_options.bFileNames && origin.pstrFile) strOut += *origin.pstrFile + ":";
    if (origin.bPid) strOut += "[" + std::to_string(origin.nPid) + "] ";
    if (m_options.bColor && pszColor) {
        strOut += pszColor;
        strOut += strText;
        strOut += COLOR_RESET;
    } else {
        strOut += strText;
    }
    strOut += '\n';
    m_sink.Write(strOut);
}

void CLineOutput::Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) {
    const CLogLine* pFields = record.m_nKind == RECORD_ENTRY ? &record.m_head : nullptr;
    if (!m_options.bJson) {
        for (const std::string& strLine : record.m_lines)
            Text(strLine, pFields ? LevelColor(pFields->m_nLevel) : nullptr, origin);
        return;
    }
    nlohmann::ordered_json object;
    AddOrigin(object, origin, m_options.bFileNames);
    object["kind"] = "record";
    if (pFields) {
        object["time"] = pFields->m_bTimeKnown ? nlohmann::ordered_json(pFields->m_strTime)
                                               : nlohmann::ordered_json(nullptr);
        const std::string strStamp =
            pFields->m_bTimeKnown ? VeskLineTimestamp(pFields->m_time, origin.tSource) : "";
        object["timestamp"] =
            strStamp.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(strStamp);
        object["level"] = pFields->m_nLevel;
        object["level_name"] = pFields->m_strLevel;
        object["prefix"] = pFields->m_bHasPrefix ? nlohmann::ordered_json(pFields->m_strPrefix)
                                                 : nlohmann::ordered_json(nullptr);
    } else {
        object["time"] = nullptr;
        object["timestamp"] = nullptr;
        object["level"] = nullptr;
        object["level_name"] = nullptr;
        object["prefix"] = nullptr;
    }
    object["message"] = record.Message();
    if (record.m_bContinued) object["continuation"] = true;
    if (record.m_nLeftOut > 0) object["bytes_left_out"] = record.m_nLeftOut;
    m_sink.Write(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                 "\n");
}

void CLineOutput::Notice(const CLogRecord& notice, const VESKLOG_ORIGIN& origin) {
    const std::string& strText = notice.m_head.m_strText;
    if (!m_options.bJson) {
        Text(strText, NOTICE_COLOR, origin);
        return;
    }
    nlohmann::ordered_json object;
    AddOrigin(object, origin, m_options.bFileNames);
    object["kind"] = "notice";
    object["notice"] = strText;
    long long nFirst = 0, nSecond = 0;
    if (VeskParseNotice(strText, nFirst, nSecond) == LINE_NOTICE_1) {
        object["limit_kb"] = nFirst;
    } else {
        object["old_kb"] = nFirst;
        object["kept_kb"] = nSecond;
    }
    m_sink.Write(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                 "\n");
}
