// The connection to a collector on winsock.

#include "platform/win32/WinApi.h"
// winsock2 after <windows.h> without its old winsock (WIN32_LEAN_AND_MEAN).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "ForwardSocket.h"
#include "WinSystemMessage.h"

namespace {

// Waits up to nMillis for the socket to be writable (bWrite) or readable. > 0 ready, 0
// timed out, < 0 failed; bError: the connection failed (a connect that did not succeed).
int WaitFor(SOCKET hSocket, bool bWrite, int nMillis, bool& bError) {
    fd_set set, errors;
    FD_ZERO(&set);
    FD_ZERO(&errors);
    FD_SET(hSocket, &set);
    FD_SET(hSocket, &errors);
    struct timeval timeout;
    timeout.tv_sec = nMillis / 1000;
    timeout.tv_usec = (nMillis % 1000) * 1000;
    const int nResult = select(0, bWrite ? NULL : &set, bWrite ? &set : NULL, &errors, &timeout);
    bError = nResult > 0 && FD_ISSET(hSocket, &errors);
    return nResult == SOCKET_ERROR ? -1 : nResult;
}

}  // namespace

void VeskStartSockets() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

std::string VeskHostName() {
    char szName[256] = {0};
    if (gethostname(szName, sizeof(szName) - 1) != 0) return std::string();
    return szName;
}

CForwardSocket::CForwardSocket() : m_hSocket(static_cast<intptr_t>(INVALID_SOCKET)) {}

CForwardSocket::~CForwardSocket() { Close(); }

bool CForwardSocket::IsOpen() const { return m_hSocket != static_cast<intptr_t>(INVALID_SOCKET); }

void CForwardSocket::Close() {
    if (IsOpen()) closesocket(static_cast<SOCKET>(m_hSocket));
    m_hSocket = static_cast<intptr_t>(INVALID_SOCKET);
}

bool CForwardSocket::Connect(const std::string& strHost, unsigned short nPort, int nMillis,
                             std::string& strError) {
    Close();
    struct addrinfo hints;
    ZeroMemory(&hints, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    struct addrinfo* pAddresses = nullptr;
    const int nResolved =
        getaddrinfo(strHost.c_str(), std::to_string(nPort).c_str(), &hints, &pAddresses);
    if (nResolved != 0) {
        strError = VeskSystemMessage(static_cast<unsigned long>(nResolved));
        return false;
    }
    strError = "no address";
    for (struct addrinfo* p = pAddresses; p != nullptr; p = p->ai_next) {
        const SOCKET hSocket = socket(p->ai_family, p->ai_socktype, p->ai_protocol);
        if (hSocket == INVALID_SOCKET) {
            strError = VeskSystemMessage(static_cast<unsigned long>(WSAGetLastError()));
            continue;
        }
        // Without blocking, so that every wait is bounded by select.
        u_long nNonBlocking = 1;
        ioctlsocket(hSocket, FIONBIO, &nNonBlocking);
        int nError = 0;
        if (connect(hSocket, p->ai_addr, static_cast<int>(p->ai_addrlen)) == SOCKET_ERROR) {
            nError = WSAGetLastError();
            if (nError == WSAEWOULDBLOCK) {
                bool bFailed = false;
                const int nReady = WaitFor(hSocket, true, nMillis, bFailed);
                int nLength = sizeof(nError);
                if (nReady <= 0)
                    nError = nReady == 0 ? WSAETIMEDOUT : WSAGetLastError();
                else if (getsockopt(hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError),
                                    &nLength) != 0)
                    nError = WSAGetLastError();
                else if (bFailed && nError == 0)
                    nError = WSAECONNREFUSED;
            }
        }
        if (nError != 0) {
            strError = VeskSystemMessage(static_cast<unsigned long>(nError));
            closesocket(hSocket);
            continue;
        }
        m_hSocket = static_cast<intptr_t>(hSocket);
        break;
    }
    freeaddrinfo(pAddresses);
    return IsOpen();
}

int CForwardSocket::Write(const char* p, size_t n, int nMillis, size_t& nWritten,
                          std::string& strError) {
    nWritten = 0;
    const SOCKET hSocket = static_cast<SOCKET>(m_hSocket);
    const DWORD dwStart = GetTickCount();
    while (nWritten < n) {
        const size_t nLeft = n - nWritten;
        const int nPart = nLeft > (1u << 20) ? (1 << 20) : static_cast<int>(nLeft);
        const int nSent = send(hSocket, p + nWritten, nPart, 0);
        if (nSent != SOCKET_ERROR) {
            nWritten += static_cast<size_t>(nSent);
            continue;
        }
        const int nError = WSAGetLastError();
        if (nError == WSAEINTR) continue;
        if (nError != WSAEWOULDBLOCK) {
            strError = VeskSystemMessage(static_cast<unsigned long>(nError));
            return WRITE_FAILED;
        }
        const int nElapsed = static_cast<int>(GetTickCount() - dwStart);
        if (nElapsed >= nMillis) return WRITE_TIMED_OUT;
        bool bFailed = false;
        if (WaitFor(hSocket, true, nMillis - nElapsed, bFailed) < 0 || bFailed) {
            strError = VeskSystemMessage(static_cast<unsigned long>(WSAGetLastError()));
            return WRITE_FAILED;
        }
    }
    return WRITE_DONE;
}

bool CForwardSocket::PeerGone() {
    if (!IsOpen()) return true;
    const SOCKET hSocket = static_cast<SOCKET>(m_hSocket);
    bool bFailed = false;
    const int nReady = WaitFor(hSocket, false, 0, bFailed);
    if (nReady == 0) return false;
    if (nReady < 0 || bFailed) return true;
    char c;
    const int nRead = recv(hSocket, &c, 1, MSG_PEEK);
    return nRead == 0 || (nRead == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}
