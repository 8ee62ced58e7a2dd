// RFC 5424 messages over TCP with octet-counted framing.

#include <chrono>
#include <deque>

#include "ForwardSocket.h"
#include "ForwardTransport.h"

namespace {

// Frames are gathered up to this many bytes before they are written.
const size_t WRITE_BYTES = 64 * 1024;
// How long a connection may take, and how long a collector may take nothing before the
// connection counts as failed.
const int CONNECT_MILLIS = 5000;
const std::chrono::seconds STALL_LIMIT(10);

class CTcpTransport : public CForwardTransport {
public:
    explicit CTcpTransport(const VESKLOG_FORWARD_URL& url) : m_url(url) {}

    bool Connect(std::string& strError) override {
        Disconnect();
        m_nDelivered = 0;
        m_lastProgress = std::chrono::steady_clock::now();
        return m_socket.Connect(m_url.strHost, m_url.nPort, CONNECT_MILLIS, strError);
    }

    bool Send(const std::string& strMessage, std::string& strError) override {
        m_buffer += std::to_string(strMessage.size());
        m_buffer += ' ';
        m_buffer += strMessage;
        m_ends.push_back(m_buffer.size());
        // A full buffer goes out as far as the connection takes it now.
        return m_buffer.size() - m_nWritten < WRITE_BYTES || Flush(0, strError);
    }

    bool Flush(int nMillis, std::string& strError) override {
        if (m_nWritten == m_buffer.size()) return true;
        if (!m_socket.IsOpen() || m_socket.PeerGone()) {
            strError = "the collector closed the connection";
            Disconnect();
            return false;
        }
        size_t nWritten = 0;
        const int nResult =
            m_socket.Write(m_buffer.data() + m_nWritten, m_buffer.size() - m_nWritten, nMillis,
                           nWritten, strError);
        const auto now = std::chrono::steady_clock::now();
        if (nWritten > 0) m_lastProgress = now;
        if (nResult == CForwardSocket::WRITE_FAILED ||
            (nResult == CForwardSocket::WRITE_TIMED_OUT && now - m_lastProgress > STALL_LIMIT)) {
            if (nResult != CForwardSocket::WRITE_FAILED)
                strError =
                    "the collector took nothing for " + std::to_string(STALL_LIMIT.count()) + " s";
            // The frames not written whole are sent again on the next connection.
            Disconnect();
            return false;
        }
        m_nWritten += nWritten;
        // The frames written whole are delivered; their bytes are given up.
        size_t nDone = 0;
        while (!m_ends.empty() && m_ends.front() <= m_nWritten) {
            nDone = m_ends.front();
            m_ends.pop_front();
            ++m_nDelivered;
        }
        if (nDone > 0) {
            m_buffer.erase(0, nDone);
            m_nWritten -= nDone;
            for (size_t& nEnd : m_ends) nEnd -= nDone;
        }
        return true;
    }

    bool Flushed() const override { return m_nWritten == m_buffer.size(); }

    bool Finish(std::string& strError) override {
        bool bOk = true;
        while (bOk && !Flushed()) bOk = Flush(1000, strError);
        m_socket.Close();
        return bOk;
    }

    void Disconnect() override {
        m_socket.Close();
        m_buffer.clear();
        m_ends.clear();
        m_nWritten = 0;
    }

    unsigned long long Delivered() const override { return m_nDelivered; }
    unsigned long long Window() const override { return 0; }

private:
    VESKLOG_FORWARD_URL m_url;
    CForwardSocket m_socket;
    std::string m_buffer;       // frames not written whole yet
    size_t m_nWritten = 0;      // bytes of m_buffer written
    std::deque<size_t> m_ends;  // where each frame ends in m_buffer
    unsigned long long m_nDelivered = 0;
    std::chrono::steady_clock::time_point m_lastProgress;
};

}  // namespace

std::unique_ptr<CForwardTransport> VeskCreateTcpTransport(const VESKLOG_FORWARD_URL& url) {
    return std::unique_ptr<CForwardTransport>(new CTcpTransport(url));
}
