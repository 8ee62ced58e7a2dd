// RFC 5424 messages over TCP with octet-counted framing.

#include <vector>

#include "ForwardSocket.h"
#include "ForwardTransport.h"

namespace {

// Frames are gathered up to this many bytes before a write.
const size_t WRITE_BYTES = 64 * 1024;
// How long a connection and a write may take.
const int CONNECT_MILLIS = 5000;
const int WRITE_MILLIS = 10000;

class CTcpTransport : public CForwardTransport {
public:
    explicit CTcpTransport(const VESKLOG_FORWARD_URL& url) : m_url(url) {}

    bool Connect(std::string& strError) override {
        Disconnect();
        m_nDelivered = 0;
        return m_socket.Connect(m_url.strHost, m_url.nPort, CONNECT_MILLIS, strError);
    }

    bool Send(const std::string& strMessage, std::string& strError) override {
        m_buffer += std::to_string(strMessage.size());
        m_buffer += ' ';
        m_buffer += strMessage;
        m_ends.push_back(m_buffer.size());
        return m_buffer.size() < WRITE_BYTES || Flush(strError);
    }

    bool Flush(std::string& strError) override {
        if (m_buffer.empty()) return true;
        if (!m_socket.IsOpen() || m_socket.PeerGone()) {
            strError = "the collector closed the connection";
            Disconnect();
            return false;
        }
        size_t nWritten = 0;
        const bool bOk =
            m_socket.Write(m_buffer.data(), m_buffer.size(), WRITE_MILLIS, nWritten, strError);
        if (!bOk) {
            // A frame written in part is sent again whole on the next connection.
            Disconnect();
            return false;
        }
        m_nDelivered += m_ends.size();
        m_buffer.clear();
        m_ends.clear();
        return true;
    }

    bool Finish(std::string& strError) override {
        const bool bOk = Flush(strError);
        m_socket.Close();
        return bOk;
    }

    void Disconnect() override {
        m_socket.Close();
        m_buffer.clear();
        m_ends.clear();
    }

    unsigned long long Delivered() const override { return m_nDelivered; }
    unsigned long long Window() const override { return 0; }

private:
    VESKLOG_FORWARD_URL m_url;
    CForwardSocket m_socket;
    std::string m_buffer;        // frames not written yet
    std::vector<size_t> m_ends;  // where each of them ends in m_buffer
    unsigned long long m_nDelivered = 0;
};

}  // namespace

std::unique_ptr<CForwardTransport> VeskCreateTcpTransport(const VESKLOG_FORWARD_URL& url) {
    return std::unique_ptr<CForwardTransport>(new CTcpTransport(url));
}
