// Printing lines as text or JSON.

#include "LineOutput.h"

#include <nlohmann/json.hpp>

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

void CLineOutput::Text(const std::string& strText, const char* pszColor,
                       const VESKLOG_ORIGIN& origin) {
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

void CLineOutput::Line(const CLogLine& line, const CLogLine* pEntry, const VESKLOG_ORIGIN& origin) {
    const CLogLine* pFields = line.m_nKind == LINE_ENTRY ? &line : pEntry;
    if (!m_options.bJson) {
        Text(line.m_strText, pFields ? LevelColor(pFields->m_nLevel) : nullptr, origin);
        return;
    }
    nlohmann::ordered_json object;
    AddOrigin(object, origin, m_options.bFileNames);
    if (pFields) {
        object["time"] = pFields->m_bTimeKnown ? nlohmann::ordered_json(pFields->m_strTime)
                                               : nlohmann::ordered_json(nullptr);
        object["level"] = pFields->m_nLevel;
        object["level_name"] = pFields->m_strLevel;
        object["prefix"] = pFields->m_bHasPrefix ? nlohmann::ordered_json(pFields->m_strPrefix)
                                                 : nlohmann::ordered_json(nullptr);
    } else {
        object["time"] = nullptr;
        object["level"] = nullptr;
        object["level_name"] = nullptr;
        object["prefix"] = nullptr;
    }
    if (line.m_nKind == LINE_ENTRY) {
        object["message"] = line.m_strMessage;
    } else {
        // A line of a message that holds line breaks, or text that is no log line.
        object["message"] = line.m_strText;
        if (pEntry) object["continuation"] = true;
    }
    m_sink.Write(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                 "\n");
}

void CLineOutput::Notice(const CLogLine& line, const VESKLOG_ORIGIN& origin) {
    if (!m_options.bJson) {
        Text(line.m_strText, NOTICE_COLOR, origin);
        return;
    }
    nlohmann::ordered_json object;
    AddOrigin(object, origin, m_options.bFileNames);
    object["notice"] = line.m_strText;
    m_sink.Write(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                 "\n");
}
