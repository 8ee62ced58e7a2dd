// The state file of --forward.

#include "ForwardState.h"

#include <nlohmann/json.hpp>

#include "TextDecoder.h"

namespace {

// Its presence is what tells a state file from other JSON, so Parse can name the two refusals
// apart: no such key, or the key with another number.
const char FORMAT_KEY[] = "vesklog_forward_state";
// Compared for equality, with no conversion: after a change of this number, files written with the
// old one are refused.
const int FORMAT_VERSION = 1;

std::string Hex(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string strOut;
    strOut.reserve(bytes.size() * 2);
    // Read as unsigned, since a negative char (0xE9 where char is signed) would index before the
    // table.
    for (unsigned char c : bytes) {
        strOut += DIGITS[c >> 4];
        strOut += DIGITS[c & 15];
    }
    return strOut;
}

// Reverses Hex and also takes capital digits. Empty text is valid and gives no bytes; after false,
// bytes may hold the part decoded so far.
bool FromHex(const std::string& strText, std::string& bytes) {
    if (strText.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < strText.size(); i += 2) {
        int anDigits[2];
        for (int k = 0; k < 2; ++k) {
            const char c = strText[i + static_cast<size_t>(k)];
            anDigits[k] = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (anDigits[k] < 0) return false;
        }
        // The high digit comes first: "41" gives 4 * 16 + 1 = 65, the byte 'A'.
        bytes += static_cast<char>(anDigits[0] * 16 + anDigits[1]);
    }
    return true;
}

// A name as the file keeps it: valid UTF-8 (what is not becomes U+FFFD), the same for the
// name given now and the one written before.
std::string Key(const std::string& strName) {
    // The detour through wide text does the replacing. Text depends on it too, as dump throws on a
    // string that is not valid UTF-8.
    const std::wstring wide = VeskUtf8ToWide(strName);
    return VeskWideToUtf8(wide.data(), wide.size());
}

}  // namespace

// -1 stands for no lock held; the destructor unlocks for any other value.
CForwardState::CForwardState() : m_hLock(-1) {}

CForwardState::~CForwardState() {
    if (m_hLock != -1) VeskUnlockStateFile(m_hLock);
}

bool CForwardState::Open(const std::string& strPath, std::string& strError) {
    m_strPath = strPath;
    std::string strWhy;
    // The lock comes before the read, so that what is read cannot be outdated by another vesklog's
    // save. It is on a name of its own because Save renames a new file over strPath.
    if (!VeskLockStateFile(strPath + ".lock", m_hLock, strWhy))
        return strError = "--state: " + strPath + ": " + strWhy, false;
    std::string bytes;
    bool bMissing = false;
    if (!VeskReadStateFile(strPath, bytes, bMissing, strWhy)) {
        if (bMissing) return true;
        return strError = "--state: " + strPath + ": " + strWhy, false;
    }
    // Content that does not parse is an error, not an empty state: going on would let the next
    // Save overwrite it.
    if (!Parse(bytes, strWhy)) return strError = "--state: " + strPath + ": " + strWhy, false;
    return true;
}

bool CForwardState::Find(const std::string& strLog, VESKLOG_LOG_STATE& state) const {
    const auto found = m_logs.find(Key(strLog));
    if (found == m_logs.end()) return false;
    state = found->second;
    return true;
}

void CForwardState::Set(const std::string& strLog, const VESKLOG_LOG_STATE& state) {
    // Changes only the map in memory; the disk sees it at the next Save.
    m_logs[Key(strLog)] = state;
}

bool CForwardState::Save(std::string& strError) {
    // Writes to the path that Open stored, so Open has to come first.
    return VeskReplaceStateFile(m_strPath, Text(), strError);
}

std::string CForwardState::Text() const {
    // Made an array explicitly: with no logs a plain json value would be written as null, which
    // Parse refuses.
    nlohmann::json logs = nlohmann::json::array();
    for (const auto& log : m_logs) {
        const VESKLOG_LOG_STATE& state = log.second;
        // The context is the log's bytes, whatever they hold: in hex.
        logs.push_back({{"log", log.first},
                        {"volume", state.mark.id.nVolume},
                        {"index", state.mark.id.nIndex},
                        {"offset", state.mark.nPos},
                        {"context", Hex(state.mark.context)},
                        {"last_time", Key(state.strLastTime)},
                        {"forwarded", state.nForwarded}});
    }
    nlohmann::json root = {{FORMAT_KEY, FORMAT_VERSION}, {"logs", logs}};
    return root.dump(1) + "\n";
}

// Builds the new map aside and swaps it in at the end, so a failure at any entry leaves m_logs as
// it was.
bool CForwardState::Parse(const std::string& strText, std::string& strError) {
    // With false as the last argument, bad JSON gives a discarded value instead of an exception.
    const nlohmann::json root = nlohmann::json::parse(strText, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains(FORMAT_KEY))
        return strError = "not a state file of vesklog --forward", false;
    if (root[FORMAT_KEY] != FORMAT_VERSION || !root.contains("logs") || !root["logs"].is_array())
        return strError = "a state file of another version of vesklog", false;
    std::map<std::string, VESKLOG_LOG_STATE> logs;
    for (const nlohmann::json& entry : root["logs"]) {
        VESKLOG_LOG_STATE state;
        std::string strLog;
        // Both helpers test for the key first, because operator[] on a const json object must not
        // be given an absent key.
        const auto text = [&entry](const char* pszKey, std::string& strValue) {
            if (!entry.contains(pszKey) || !entry[pszKey].is_string()) return false;
            strValue = entry[pszKey].get<std::string>();
            return true;
        };
        std::string strContext;
        const auto number = [&entry](const char* pszKey, unsigned long long& n) {
            // Takes non-negative integers only: -1 or 1.5 makes the entry damaged.
            if (!entry.contains(pszKey) || !entry[pszKey].is_number_unsigned()) return false;
            n = entry[pszKey].get<unsigned long long>();
            return true;
        };
        // The order matters: is_object guards the lookups, and strContext is filled before FromHex
        // decodes it.
        if (!entry.is_object() || !text("log", strLog) || !text("context", strContext) ||
            !FromHex(strContext, state.mark.context) || !text("last_time", state.strLastTime) ||
            !number("volume", state.mark.id.nVolume) || !number("index", state.mark.id.nIndex) ||
            !number("offset", state.mark.nPos) || !number("forwarded", state.nForwarded))
            return strError = "a log's entry is damaged", false;
        // Of two entries with the same key, the later one wins.
        logs[Key(strLog)] = state;
    }
    m_logs.swap(logs);
    return true;
}
