// The failure report natively (FailureReport.h): one message to the system log through its
// socket, without openlog.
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

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>

#include "core/LogLayout.h"
#include "platform/FailureReport.h"
#include "text/Utf.h"

namespace {

// The month names of the protocol's time stamp, English whatever the locale: the same as
// the log line's.
const char* const SYSLOG_MONTHS[12] = VESK_LOG_MONTH_NAMES();

// The packet of one event, in the local form of the BSD syslog protocol.
std::string SyslogPacket(const std::string& strIdent, const std::string& strMessage) {
    const time_t now = time(NULL);
    struct tm local;
    char szHeader[64];
    if (localtime_r(&now, &local) != NULL && local.tm_mon >= 0 && local.tm_mon < 12) {
        snprintf(szHeader, sizeof(szHeader), "<%d>%s %2d %02d:%02d:%02d ", LOG_USER | LOG_ERR,
                 SYSLOG_MONTHS[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min,
                 local.tm_sec);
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

void VeskReportFailure(const wchar_t* pszMessage) {
    const std::string strMessage =
        pszMessage != NULL ? VeskUtf8String(pszMessage, wcslen(pszMessage)) : std::string();
    SendToSystemLog(SyslogPacket(VESK_EVENT_SOURCE_NAME, strMessage));
}
