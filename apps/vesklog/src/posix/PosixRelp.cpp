// RELP through librelp, natively; and the transports of this target.

// librelp.h is C without extern "C" of its own, and uses size_t without a header for it.
#include <cstddef>
extern "C" {
#include <librelp.h>
}
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ForwardTransport.h"

namespace {

// Messages sent and not yet acknowledged: librelp's own default.
const int WINDOW = 128;
// Seconds to wait for an acknowledgement, and for a connection.
const unsigned ACK_SECONDS = 10;
const int CONNECT_SECONDS = 5;

// librelp reports failures of a session through the engine's callback, also those of a
// close in good order (which otherwise returns nothing): the transport in charge counts them.
thread_local int* g_pnErrors = nullptr;

void OnRelpError(void*, char*, char*, relpRetVal) {
    if (g_pnErrors) ++*g_pnErrors;
}

// librelp calls its debug output unconditionally, and has none of its own.
void NoDebugOutput(char*, ...) {}

class CRelpTransport : public CForwardTransport {
public:
    explicit CRelpTransport(const VESKLOG_FORWARD_URL& url) : m_url(url) {
        if (relpEngineConstruct(&m_pEngine) != RELP_RET_OK) {
            m_pEngine = nullptr;
            return;
        }
        relpEngineSetDbgprint(m_pEngine, NoDebugOutput);
        relpEngineSetOnErr(m_pEngine, OnRelpError);
        relpEngineSetEnableCmd(m_pEngine,
                               reinterpret_cast<unsigned char*>(const_cast<char*>("syslog")),
                               eRelpCmdState_Required);
    }
    ~CRelpTransport() override {
        Disconnect();
        if (m_pEngine) relpEngineDestruct(&m_pEngine);
    }

    bool Connect(std::string& strError) override {
        Disconnect();
        m_nSent = m_nDelivered = 0;
        if (!m_pEngine) return strError = "librelp could not start", false;
        // The name is resolved here first: librelp does not tell why a connection failed.
        struct addrinfo hints;
        memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        struct addrinfo* pAddresses = nullptr;
        const int nResolved = getaddrinfo(m_url.strHost.c_str(), nullptr, &hints, &pAddresses);
        if (nResolved != 0) {
            strError = nResolved == EAI_SYSTEM ? strerror(errno) : gai_strerror(nResolved);
            return false;
        }
        freeaddrinfo(pAddresses);
        ErrorScope scope(m_nErrors);
        if (relpEngineCltConstruct(m_pEngine, &m_pClient) != RELP_RET_OK) {
            m_pClient = nullptr;
            return strError = "librelp could not make a client", false;
        }
        relpCltSetTimeout(m_pClient, ACK_SECONDS);
        relpCltSetConnTimeout(m_pClient, CONNECT_SECONDS);
        relpCltSetWindowSize(m_pClient, WINDOW);
        std::string strPort = std::to_string(m_url.nPort);
        errno = 0;
        const relpRetVal nResult = relpCltConnect(
            m_pClient, AF_UNSPEC, reinterpret_cast<unsigned char*>(&strPort[0]),
            reinterpret_cast<unsigned char*>(const_cast<char*>(m_url.strHost.c_str())));
        if (nResult != RELP_RET_OK) {
            const int nErrno = errno;
            strError = Reason(nResult, nErrno);
            Disconnect();
            return false;
        }
        m_bBroken = false;
        return true;
    }

    bool Send(const std::string& strMessage, std::string& strError) override {
        if (!m_pClient || m_bBroken) return strError = "not connected", false;
        ErrorScope scope(m_nErrors);
        errno = 0;
        const relpRetVal nResult = relpCltSendSyslog(
            m_pClient, reinterpret_cast<unsigned char*>(const_cast<char*>(strMessage.data())),
            strMessage.size());
        if (nResult != RELP_RET_OK) {
            const int nErrno = errno;
            strError = Reason(nResult, nErrno);
            m_bBroken = true;
            Disconnect();
            return false;
        }
        ++m_nSent;
        // At most WINDOW messages are unacknowledged after a send, the newest ones.
        if (m_nSent > static_cast<unsigned long long>(WINDOW)) m_nDelivered = m_nSent - WINDOW;
        return true;
    }

    bool Flush(int, std::string&) override { return true; }
    bool Flushed() const override { return true; }

    bool Finish(std::string& strError) override {
        if (!m_pClient) return true;
        // Closing the session sends "close" and waits for its answer, which the collector
        // gives after the acknowledgements of everything before it.
        ErrorScope scope(m_nErrors);
        const int nBefore = m_nErrors;
        relpEngineCltDestruct(m_pEngine, &m_pClient);
        m_pClient = nullptr;
        if (m_bBroken || m_nErrors != nBefore)
            return strError = "the collector did not confirm the end of the session", false;
        m_nDelivered = m_nSent;
        return true;
    }

    void Disconnect() override {
        if (m_pClient) {
            // A broken session is dropped as it is; librelp closes a healthy one in order.
            ErrorScope scope(m_nErrors);
            relpEngineCltDestruct(m_pEngine, &m_pClient);
        }
        m_pClient = nullptr;
    }

    unsigned long long Delivered() const override { return m_nDelivered; }
    unsigned long long Window() const override { return WINDOW; }

private:
    // Points librelp's error callback at this transport's count while a call lasts.
    class ErrorScope {
    public:
        explicit ErrorScope(int& nErrors) : m_pnBefore(g_pnErrors) { g_pnErrors = &nErrors; }
        ~ErrorScope() { g_pnErrors = m_pnBefore; }
        ErrorScope(const ErrorScope&) = delete;
        ErrorScope& operator=(const ErrorScope&) = delete;

    private:
        int* m_pnBefore;
    };

    static std::string Reason(relpRetVal nResult, int nErrno) {
        switch (nResult) {
            case RELP_RET_IO_ERR:
            case RELP_RET_SESSION_BROKEN:
                return nErrno ? strerror(nErrno) : "the connection failed";
            case RELP_RET_TIMED_OUT:
                return "the collector did not answer in time";
            case RELP_RET_RQD_FEAT_MISSING:
            case RELP_RET_INCOMPAT_OFFERS:
            case RELP_RET_INVALID_OFFER:
                return "the collector does not take syslog messages over RELP";
            case RELP_RET_OUT_OF_MEMORY:
                return "out of memory";
            default:
                return "librelp error " + std::to_string(nResult);
        }
    }

    VESKLOG_FORWARD_URL m_url;
    relpEngine_t* m_pEngine = nullptr;
    relpClt_t* m_pClient = nullptr;
    bool m_bBroken = false;
    int m_nErrors = 0;
    unsigned long long m_nSent = 0;
    unsigned long long m_nDelivered = 0;
};

}  // namespace

bool VeskHasRelp() { return true; }

std::unique_ptr<CForwardTransport> VeskCreateTransport(const VESKLOG_FORWARD_URL& url,
                                                       std::string&) {
    if (url.nScheme == FORWARD_RELP)
        return std::unique_ptr<CForwardTransport>(new CRelpTransport(url));
    return VeskCreateTcpTransport(url);
}
