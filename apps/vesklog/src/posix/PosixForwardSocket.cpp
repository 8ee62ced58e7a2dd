// The connection to a collector on BSD sockets.

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "ForwardSocket.h"

namespace {

// Waits up to nMillis for fd to become ready for events (EINTR restarts the rest of the
// wait). The poll result: > 0 ready, 0 timed out, < 0 failed.
int PollFor(int fd, short events, int nMillis, short& revents) {
    // A fixed end on the steady clock keeps repeated signals from stretching the wait: with 5000
    // ms and a signal after 2000, the next poll gets at most 3000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    for (;;) {
        struct pollfd wait = {fd, events, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int nResult = poll(&wait, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (nResult < 0 && errno == EINTR && left.count() > 0) continue;
        revents = wait.revents;
        return nResult;
    }
}

}  // namespace

// Holds for the whole process: writing to a closed pipe or connection then fails with EPIPE
// instead of ending the program.
void VeskStartSockets() { signal(SIGPIPE, SIG_IGN); }

std::string VeskHostName() {
    // Zeroed and filled to one byte less than its size, so a name that is cut short is still
    // terminated.
    char szName[256] = {0};
    if (gethostname(szName, sizeof(szName) - 1) != 0) return std::string();
    return szName;
}

CForwardSocket::CForwardSocket() : m_hSocket(-1) {}

CForwardSocket::~CForwardSocket() { Close(); }

bool CForwardSocket::IsOpen() const { return m_hSocket >= 0; }

// Resetting to -1 makes a repeated call harmless; Connect and the destructor both rely on that.
void CForwardSocket::Close() {
    if (m_hSocket >= 0) close(static_cast<int>(m_hSocket));
    m_hSocket = -1;
}

// Tries the resolved addresses in order and keeps the first that connects. nMillis applies to each
// address, so two silent ones at 5000 ms take 10 seconds, and the name lookup is not counted.
// strError may hold text even on success, from an earlier address, so it means something only
// after false.
bool CForwardSocket::Connect(const std::string& strHost, unsigned short nPort, int nMillis,
                             std::string& strError) {
    Close();
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    struct addrinfo* pAddresses = nullptr;
    const int nResolved =
        getaddrinfo(strHost.c_str(), std::to_string(nPort).c_str(), &hints, &pAddresses);
    if (nResolved != 0) {
        strError = nResolved == EAI_SYSTEM ? strerror(errno) : gai_strerror(nResolved);
        return false;
    }
    strError = "no address";
    for (struct addrinfo* p = pAddresses; p != nullptr; p = p->ai_next) {
        const int fd = socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
        if (fd < 0) {
            strError = strerror(errno);
            continue;
        }
        // Connected without blocking, so that the wait is bounded; then blocking again.
        const int nFlags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, nFlags | O_NONBLOCK);
        int nError = 0;
        if (connect(fd, p->ai_addr, p->ai_addrlen) != 0) {
            nError = errno;
            if (nError == EINPROGRESS) {
                short revents = 0;
                const int nReady = PollFor(fd, POLLOUT, nMillis, revents);
                // Writable only means that the attempt has ended. SO_ERROR tells how, and
                // overwrites EINPROGRESS with 0 when the connection stands.
                socklen_t nLength = sizeof(nError);
                if (nReady <= 0)
                    nError = nReady == 0 ? ETIMEDOUT : errno;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0)
                    nError = errno;
            }
        }
        if (nError != 0) {
            strError = strerror(nError);
            close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, nFlags);
        m_hSocket = fd;
        break;
    }
    freeaddrinfo(pAddresses);
    return m_hSocket >= 0;
}

// WRITE_DONE means that the system took all n bytes, not that the peer has them. nWritten is right
// for every result, so after a timeout the caller can go on at p + nWritten.
int CForwardSocket::Write(const char* p, size_t n, int nMillis, size_t& nWritten,
                          std::string& strError) {
    nWritten = 0;
    const int fd = static_cast<int>(m_hSocket);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    while (nWritten < n) {
        // The socket is in blocking mode; MSG_DONTWAIT keeps this one call from blocking, so that
        // the waiting is done in PollFor, where it is bounded.
        const ssize_t nSent = send(fd, p + nWritten, n - nWritten, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (nSent >= 0) {
            nWritten += static_cast<size_t>(nSent);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            strError = strerror(errno);
            return WRITE_FAILED;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return WRITE_TIMED_OUT;
        short revents = 0;
        // A result of 0 needs no case here: the next round tries send once more and then finds no
        // time left.
        if (PollFor(fd, POLLOUT, static_cast<int>(left.count()), revents) < 0) {
            strError = strerror(errno);
            return WRITE_FAILED;
        }
    }
    return WRITE_DONE;
}

// Looks without waiting and without consuming input. A peer that has shut down its sending side
// counts as gone, even if it would still read.
bool CForwardSocket::PeerGone() {
    if (m_hSocket < 0) return true;
    short revents = 0;
    const int nReady = PollFor(static_cast<int>(m_hSocket), POLLIN | POLLRDHUP, 0, revents);
    if (nReady == 0) return false;
    if (nReady < 0 || (revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))) return true;
    char c;
    // Readable is either data or the end of the stream; peeking one byte tells them apart, as 0
    // means the end. Waiting data leaves the peer present.
    const ssize_t nRead = recv(static_cast<int>(m_hSocket), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return nRead == 0 || (nRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}
