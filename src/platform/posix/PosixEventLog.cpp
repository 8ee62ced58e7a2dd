// The registry and event log natively (see PosixApi.h): a registry private to the process
// and the system log reached through its socket, without openlog.
//
// The event goes to /dev/log as one datagram in the form the C library's syslog(3) sends
// to the local log daemon (the BSD form of RFC 3164 without the host name, which the
// daemon adds):
//     "<11>Mar  7 09:15:02 CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2[4711]: message"
// with priority user.err (LOG_USER | LOG_ERR), the local time, the source name as ident
// and the process id. syslog(3) itself is not used: it can only log under the ident of
// the last openlog, which belongs to the host, and nothing tells what that ident was, so
// it could not be put back. The socket is opened for each event and never left open;
// the host's own syslog connection and settings are not touched. The socket does not
// block: a log that is busy (its queue full) or absent loses the event instead of holding
// up the logging call, and every other logging call waiting for the shared lock.

#include "platform/posix/PosixEventLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <memory>
#include <string>

#include "platform/Clock.h"
// This file defines the services the report calls.
#define VESK_EVENTLOG_REAL_NAMES
#include "platform/EventLog.h"

namespace {

bool g_bStateGone = false;  // set when the state has been destroyed at unload

// The path of a root key, or of an open key; false for any other handle. Caller holds
// the state's lock.
bool KeyPath(CEventLogState& state, HKEY hKey, std::wstring& strPath) {
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT ||
        hKey == HKEY_USERS) {
        strPath = VeskRegistryRootName(hKey);
        return true;
    }
    if (state.openKeys.count(hKey) == 0) return false;
    strPath = hKey->strPath;
    return true;
}

// Appends the UTF-16LE form of the wide text psz[0 .. n-1]; what has no UTF-16 form
// becomes U+FFFD.
void AppendUtf16(const wchar_t* psz, size_t n, std::vector<BYTE>& out) {
    auto unit = [&out](unsigned long u) {
        out.push_back(static_cast<BYTE>(u & 0xFF));
        out.push_back(static_cast<BYTE>((u >> 8) & 0xFF));
    };
    for (size_t i = 0; i < n; ++i) {
        unsigned long cp = static_cast<unsigned long>(psz[i]);
        if (cp > 0x10FFFF || (sizeof(wchar_t) > 2 && cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
}

std::string Utf8(const wchar_t* psz) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, psz, -1, NULL, 0, NULL, NULL);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, psz, -1, &out[0], n, NULL, NULL);
    out.resize(strlen(out.c_str()));
    return out;
}

// The packet of one event, in the local form of the BSD syslog protocol.
std::string SyslogPacket(const std::string& strIdent, const std::string& strMessage) {
    const time_t now = time(NULL);
    struct tm local;
    char szHeader[64];
    if (localtime_r(&now, &local) != NULL && local.tm_mon >= 0 && local.tm_mon < 12) {
        const wchar_t* pszMonth = VeskMonthName(local.tm_mon);
        const char szMonth[4] = {static_cast<char>(pszMonth[0]), static_cast<char>(pszMonth[1]),
                                 static_cast<char>(pszMonth[2]), '\0'};
        snprintf(szHeader, sizeof(szHeader), "<%d>%s %2d %02d:%02d:%02d ", LOG_USER | LOG_ERR,
                 szMonth, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    } else {
        snprintf(szHeader, sizeof(szHeader), "<%d>", LOG_USER | LOG_ERR);
    }
    char szPid[32];
    snprintf(szPid, sizeof(szPid), "[%ld]: ", static_cast<long>(getpid()));
    return szHeader + strIdent + szPid + strMessage;
}

// Sends one packet to the local log daemon; false when it could not be handed over.
bool SendToSystemLog(const std::string& strPacket) {
    sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, "/dev/log", sizeof(address.sun_path) - 1);
    const sockaddr* pAddress = reinterpret_cast<const sockaddr*>(&address);

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ssize_t n;
    do {
        n = sendto(fd, strPacket.data(), strPacket.size(), MSG_DONTWAIT | MSG_NOSIGNAL, pAddress,
                   sizeof(address));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPROTOTYPE) {
        // A daemon listening on a stream socket: one connection per event, the packet
        // ended by a zero byte, as syslog(3) does there.
        close(fd);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        n = -1;
        if (connect(fd, pAddress, sizeof(address)) == 0) {
            const std::string strFramed = strPacket + '\0';
            do {
                n = send(fd, strFramed.data(), strFramed.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            } while (n < 0 && errno == EINTR);
        }
    }
    close(fd);
    return n >= 0;
}

}  // namespace

CEventLogState::~CEventLogState() {
    for (HKEY__* pKey : openKeys) delete pKey;
    for (CEventSource* pSource : sources) delete pSource;
    g_bStateGone = true;
}

CEventLogState* VeskEventLogState() {
    if (g_bStateGone) return NULL;
    static CEventLogState s_state;
    return &s_state;
}

std::wstring VeskRegistryName(const std::wstring& str) {
    std::wstring out(str);
    for (wchar_t& ch : out) ch = static_cast<wchar_t>(towupper(static_cast<wint_t>(ch)));
    return out;
}

LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    if (phkResult == NULL) return ERROR_INVALID_PARAMETER;
    *phkResult = NULL;
    CEventLogState* pState = VeskEventLogState();
    if (pState == NULL) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> guard(pState->lock);
    std::wstring strPath;
    if (!KeyPath(*pState, hKey, strPath)) return ERROR_INVALID_HANDLE;
    if (lpSubKey != NULL) {
        std::wstring strSub(lpSubKey);
        while (!strSub.empty() && strSub.back() == L'\\') strSub.pop_back();
        size_t nStart = 0;
        while (nStart < strSub.size() && strSub[nStart] == L'\\') ++nStart;
        if (nStart < strSub.size()) strPath += L'\\' + VeskRegistryName(strSub.substr(nStart));
    }
    pState->keys[strPath];  // the key exists from now on, with or without values
    std::unique_ptr<HKEY__> pKey(new HKEY__);
    pKey->strPath = strPath;
    pState->openKeys.insert(pKey.get());
    *phkResult = pKey.release();
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    if (lpData == NULL && cbData > 0) return ERROR_INVALID_PARAMETER;
    CEventLogState* pState = VeskEventLogState();
    if (pState == NULL) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> guard(pState->lock);
    std::wstring strPath;
    if (!KeyPath(*pState, hKey, strPath)) return ERROR_INVALID_HANDLE;
    CRegistryValue value;
    value.dwType = dwType;
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ) {
        AppendUtf16(reinterpret_cast<const wchar_t*>(lpData), cbData / sizeof(wchar_t), value.data);
    } else if (cbData > 0) {
        value.data.assign(lpData, lpData + cbData);
    }
    pState->keys[strPath][VeskRegistryName(lpValueName ? lpValueName : L"")] = value;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    CEventLogState* pState = VeskEventLogState();
    if (pState == NULL) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(pState->lock);
    if (pState->openKeys.erase(hKey) == 0) return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
    if (lpUNCServerName != NULL || lpSourceName == NULL || *lpSourceName == 0) return NULL;
    CEventLogState* pState = VeskEventLogState();
    if (pState == NULL) return NULL;
    std::unique_ptr<CEventSource> pSource(new CEventSource);
    pSource->strIdent = Utf8(lpSourceName);
    {
        std::lock_guard<std::mutex> guard(pState->lock);
        pState->sources.insert(pSource.get());
    }
    return pSource.release();
}

BOOL ReportEventW(HANDLE hEventLog, WORD, WORD, DWORD, PSID, WORD wNumStrings, DWORD,
                  LPCWSTR* lpStrings, LPVOID) {
    CEventLogState* pState = VeskEventLogState();
    if (pState == NULL) return FALSE;
    std::string strIdent;
    {
        std::lock_guard<std::mutex> guard(pState->lock);
        CEventSource* pSource = static_cast<CEventSource*>(hEventLog);
        if (pState->sources.count(pSource) == 0) return FALSE;
        strIdent = pSource->strIdent;
    }
    std::string strMessage;
    for (WORD i = 0; i < wNumStrings && lpStrings != NULL; ++i) {
        if (i > 0) strMessage += ' ';
        if (lpStrings[i] != NULL) strMessage += Utf8(lpStrings[i]);
    }
    return SendToSystemLog(SyslogPacket(strIdent, strMessage)) ? TRUE : FALSE;
}

BOOL DeregisterEventSource(HANDLE hEventLog) {
    CEventLogState* pState = VeskEventLogState();
    if (pState == NULL) return FALSE;
    std::lock_guard<std::mutex> guard(pState->lock);
    CEventSource* pSource = static_cast<CEventSource*>(hEventLog);
    if (pState->sources.erase(pSource) == 0) return FALSE;
    delete pSource;
    return TRUE;
}
