// The figures of --stats.

#include "LogStats.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

// The histogram has at most this many rows; longer logs put several minutes in a row.
const long long HISTOGRAM_ROWS = 24;
// Width of the longest bar.
const int BAR_WIDTH = 40;

// A rate with three significant digits, without an exponent: 0.0821, 1.50, 12.5, 1234.
std::string RateText(double dRate) {
    char szText[32];
    // The first bound that the rate stays under sets the decimals: 12.5 is under 100 and gets one,
    // 1234 gets none. Zero is tested first, or it would print as 0.0000.
    const int nDecimals = dRate == 0    ? 0
                          : dRate < 0.1 ? 4
                          : dRate < 1   ? 3
                          : dRate < 10  ? 2
                          : dRate < 100 ? 1
                                        : 0;
    snprintf(szText, sizeof(szText), "%.*f", nDecimals, dRate);
    return szText;
}

}  // namespace

void CLogStats::Record(const CLogRecord& record) {
    if (record.m_nKind != RECORD_ENTRY) {
        ++m_nOther;
        return;
    }
    const CLogLine& line = record.m_head;
    ++m_nLines;
    ++m_levels[line.m_nLevel];
    if (line.m_bHasPrefix) {
        const auto found = m_prefixes.find(line.Prefix());
        if (found != m_prefixes.end())
            ++found->second;
        else
            m_prefixes.emplace(std::string(line.Prefix()), 1);
    } else
        ++m_nNoPrefix;
    if (!line.m_bTimeKnown) return;
    if (m_strFirst.empty()) m_strFirst = line.Time();
    m_strLast = line.Time();
    const long long nMinute = record.m_nKey / 60000;
    if (m_minutes.empty() || m_minutes.back().first.nKey != nMinute) {
        // Minutes only grow within a log; lines of another file (or a clock set back) start a
        // row of their own.
        m_minutes.push_back({{nMinute, std::string(line.Time().substr(0, 12))}, 0});
    }
    ++m_minutes.back().second;
}

std::vector<CLogStats::ROW> CLogStats::Rows() const {
    // Every minute from the first to the last (minutes without lines included), several to
    // a row when that makes more than HISTOGRAM_ROWS rows; minutes out of order (lines of
    // several files, a clock set back) a row each, as they came.
    std::vector<ROW> rows;
    if (m_minutes.empty()) return rows;
    const long long nFirst = m_minutes.front().first.nKey;
    long long nLast = nFirst;
    bool bOrdered = true;
    for (size_t i = 1; i < m_minutes.size(); ++i) {
        if (m_minutes[i].first.nKey <= m_minutes[i - 1].first.nKey) bOrdered = false;
        nLast = std::max(nLast, m_minutes[i].first.nKey);
    }
    if (!bOrdered) {
        for (const auto& minute : m_minutes)
            rows.push_back({minute.first.strLabel, minute.second, 1});
        return rows;
    }
    const long long nSpan = nLast - nFirst + 1;
    const long long nWidth = (nSpan + HISTOGRAM_ROWS - 1) / HISTOGRAM_ROWS;
    size_t k = 0;
    for (long long nStart = nFirst; nStart <= nLast; nStart += nWidth) {
        ROW row{std::string(), 0, std::min(nWidth, nLast - nStart + 1)};
        for (; k < m_minutes.size() && m_minutes[k].first.nKey < nStart + nWidth; ++k) {
            if (row.strLabel.empty() && m_minutes[k].first.nKey == nStart)
                row.strLabel = m_minutes[k].first.strLabel;
            row.nLines += m_minutes[k].second;
        }
        if (row.strLabel.empty()) row.strLabel = CLineClock::MinuteLabel(nStart);
        rows.push_back(row);
    }
    return rows;
}

void CLogStats::Print(CTextSink& sink, bool bJson, bool bRaw) const {
    const std::vector<ROW> rows = Rows();
    if (bJson) {
        PrintJson(sink, rows);
        return;
    }
    std::string strOut;
    PrintCounts(strOut, bRaw);
    PrintHistogram(strOut, rows);
    sink.Write(strOut);
}

void CLogStats::PrintJson(CTextSink& sink, const std::vector<ROW>& rows) const {
    nlohmann::ordered_json object;
    object["lines"] = m_nLines;
    object["other_lines"] = m_nOther;
    nlohmann::ordered_json levels = nlohmann::ordered_json::object();
    for (const auto& level : m_levels) levels[VeskLevelName(level.first)] = level.second;
    object["levels"] = levels;
    nlohmann::ordered_json prefixes = nlohmann::ordered_json::object();
    for (const auto& prefix : m_prefixes) prefixes[prefix.first] = prefix.second;
    object["prefixes"] = prefixes;
    object["no_prefix"] = m_nNoPrefix;
    object["first"] =
        m_strFirst.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m_strFirst);
    object["last"] =
        m_strLast.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m_strLast);
    object["trims"] = m_nTrims;
    if (m_nGaps > 0) {
        object["gaps"] = m_nGaps;
        object["gap_ms"] = m_nGapMillis;
        object["gap_bytes"] = m_nGapBytes;
    }
    nlohmann::ordered_json minutes = nlohmann::ordered_json::array();
    for (const ROW& row : rows)
        minutes.push_back(
            {{"from", row.strLabel}, {"minutes", row.nMinutes}, {"lines", row.nLines}});
    object["per_minute"] = minutes;
    sink.Write(object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void CLogStats::PrintCounts(std::string& strOut, bool bRaw) const {
    // Records by level and by prefix (their control characters escaped unless bRaw), the
    // first and the last time, the trims, the gaps that --forward sent.
    char szLine[256];
    snprintf(szLine, sizeof(szLine), "lines        %llu\n", m_nLines);
    strOut += szLine;
    for (const auto& level : m_levels) {
        snprintf(szLine, sizeof(szLine), "  %-10s %llu\n", VeskLevelName(level.first).c_str(),
                 level.second);
        strOut += szLine;
    }
    if (m_nOther > 0) {
        snprintf(szLine, sizeof(szLine), "other lines  %llu\n", m_nOther);
        strOut += szLine;
    }
    strOut += "prefixes\n";
    size_t nWidth = 8;
    const auto Shown = [bRaw](const std::string& strText) {
        return bRaw ? strText : VeskEscapeControls(strText);
    };
    for (const auto& prefix : m_prefixes) nWidth = std::max(nWidth, Shown(prefix.first).size() + 2);
    const auto Row = [&strOut, nWidth](const std::string& strName, unsigned long long nLines) {
        strOut += "  " + strName + std::string(nWidth + 1 - std::min(nWidth, strName.size()), ' ') +
                  std::to_string(nLines) + "\n";
    };
    for (const auto& prefix : m_prefixes) Row("[" + Shown(prefix.first) + "]", prefix.second);
    if (m_nNoPrefix > 0) Row("(none)", m_nNoPrefix);
    strOut += "first        " + (m_strFirst.empty() ? std::string("-") : m_strFirst) + "\n";
    strOut += "last         " + (m_strLast.empty() ? std::string("-") : m_strLast) + "\n";
    strOut += "trims seen   " + std::to_string(m_nTrims) + "\n";
    if (m_nGaps > 0) {
        snprintf(szLine, sizeof(szLine), "gaps         %llu (records of %llu.%03llu s missing",
                 m_nGaps, m_nGapMillis / 1000, m_nGapMillis % 1000);
        strOut += szLine;
        if (m_nGapBytes > 0) strOut += ", about " + std::to_string(m_nGapBytes) + " bytes";
        strOut += ")\n";
    }
}

void CLogStats::PrintHistogram(std::string& strOut, const std::vector<ROW>& rows) const {
    // Each row's count, as in the JSON; a row of several minutes adds its rate per minute.
    // The bars compare the rates, so that a last row of fewer minutes is fair.
    if (rows.empty()) return;
    const long long nRowMinutes = rows.front().nMinutes;
    strOut += nRowMinutes > 1 ? "lines per " + std::to_string(nRowMinutes) +
                                    " minutes (count, and per minute)\n"
                              : "lines per minute\n";
    double dMax = 0;
    for (const ROW& row : rows)
        dMax = std::max(dMax, static_cast<double>(row.nLines) / row.nMinutes);
    char szLine[256];
    for (const ROW& row : rows) {
        const double dRate = static_cast<double>(row.nLines) / row.nMinutes;
        const int nBar = dMax > 0 ? static_cast<int>(dRate / dMax * BAR_WIDTH + 0.5) : 0;
        snprintf(szLine, sizeof(szLine), "  %-12s %s%s %llu", row.strLabel.c_str(),
                 std::string(static_cast<size_t>(nBar), '#').c_str(),
                 std::string(static_cast<size_t>(BAR_WIDTH - nBar), ' ').c_str(), row.nLines);
        strOut += szLine;
        if (nRowMinutes > 1) strOut += "  " + RateText(dRate) + "/min";
        strOut += "\n";
    }
}
