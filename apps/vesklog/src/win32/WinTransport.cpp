// The transports of Windows: TCP only (librelp is no Windows library).

#include "ForwardTransport.h"

bool VeskHasRelp() { return false; }

std::unique_ptr<CForwardTransport> VeskCreateTransport(const VESKLOG_FORWARD_URL& url,
                                                       std::string& strError) {
    if (url.nScheme == FORWARD_RELP) {
        strError = "relp:// is not available on Windows (use tcp://)";
        return nullptr;
    }
    return VeskCreateTcpTransport(url);
}
