// ForwardSocket.h: a TCP connection to a collector, for --forward: BSD sockets natively,
// winsock on Windows. Every call is bounded in time; none raises a signal (natively a
// write to a connection the peer closed fails with EPIPE instead of SIGPIPE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the system's sockets usable (winsock's start on Windows; natively SIGPIPE is
// ignored, for the sockets of librelp too). Call once before the first connection.
void VeskStartSockets();

// The name of this machine, for the HOSTNAME of the messages; empty when the system has
// none.
std::string VeskHostName();

class CForwardSocket {
public:
    CForwardSocket();
    ~CForwardSocket();
    CForwardSocket(const CForwardSocket&) = delete;
    CForwardSocket& operator=(const CForwardSocket&) = delete;

    // Resolves strHost and connects to each of its addresses in turn, each within nMillis.
    // False with the reason: the resolver's ("Name or service not known") or the last
    // connection's ("Connection refused").
    bool Connect(const std::string& strHost, unsigned short nPort, int nMillis,
                 std::string& strError);
    enum { WRITE_DONE, WRITE_TIMED_OUT, WRITE_FAILED };
    // Writes n bytes, waiting at most nMillis in all for the connection to take them (0:
    // what it takes at once). nWritten tells how many went. WRITE_DONE when all went,
    // WRITE_TIMED_OUT when the time was up first, WRITE_FAILED with the reason.
    int Write(const char* p, size_t n, int nMillis, size_t& nWritten, std::string& strError);
    // True when the peer has closed the connection or it failed (a collector of plain TCP
    // syslog sends nothing; what it might send is left unread).
    bool PeerGone();
    void Close();
    bool IsOpen() const;

private:
    intptr_t m_hSocket;
};
