// The URL of --forward.

#include "ForwardUrl.h"

#include <cctype>

namespace {

const char FORM[] = " (the form is tcp://HOST:PORT or relp://HOST:PORT)";

// The cast is needed because isalnum is undefined for negative values other than EOF.
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

}  // namespace

// Cuts the text into scheme, host and port, checking each in turn. The parts gather in a local
// value, so url is untouched when the result is false.
bool VeskParseForwardUrl(const std::string& strText, VESKLOG_FORWARD_URL& url,
                         std::string& strError) {
    const size_t nSchemeEnd = strText.find("://");
    if (nSchemeEnd == std::string::npos)
        return strError = "'" + strText + "' is not a URL" + FORM, false;
    std::string strScheme = strText.substr(0, nSchemeEnd);
    for (char& c : strScheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VESKLOG_FORWARD_URL parsed;
    if (strScheme == "tcp")
        parsed.nScheme = FORWARD_TCP;
    else if (strScheme == "relp")
        parsed.nScheme = FORWARD_RELP;
    else
        return strError = "'" + strText + "': unknown scheme '" + strScheme + "'" + FORM, false;

    std::string strRest = strText.substr(nSchemeEnd + 3);
    // One closing slash is forgiven; a longer path stays and fails the port check.
    if (!strRest.empty() && strRest.back() == '/') strRest.pop_back();
    size_t nPortAt;
    if (!strRest.empty() && strRest[0] == '[') {
        const size_t nClose = strRest.find(']');
        // A position of 1 means empty brackets, "[]".
        if (nClose == std::string::npos || nClose == 1)
            return strError = "'" + strText + "': an IPv6 address goes in brackets, [::1]", false;
        parsed.strHost = strRest.substr(1, nClose - 1);
        // Looks at the characters only, not at whether they form an address.
        for (char c : parsed.strHost)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return strError =
                           "'" + strText + "': '" + parsed.strHost + "' is not an IPv6 address",
                       false;
        // For "[::1]:601" the bracket closes at 4, so the colon is expected at 5.
        nPortAt = nClose + 1;
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails: "fe80::1:601"
        // leaves the port ":1:601".
        nPortAt = strRest.find(':');
        if (nPortAt == std::string::npos) nPortAt = strRest.size();
        parsed.strHost = strRest.substr(0, nPortAt);
        if (parsed.strHost.empty()) return strError = "'" + strText + "': no host" + FORM, false;
        for (char c : parsed.strHost)
            if (!IsNameChar(c))
                return strError = "'" + strText + "': '" + parsed.strHost +
                                  "' is not a host name or address" + FORM,
                       false;
    }
    // Also refuses other text after the bracket, as in "[::1]x".
    if (nPortAt >= strRest.size() || strRest[nPortAt] != ':')
        return strError = "'" + strText + "': no port" + FORM, false;
    const std::string strPort = strRest.substr(nPortAt + 1);
    unsigned long nPort = 0;
    for (char c : strPort) {
        // Testing nPort before it grows keeps it at 655359 or less, so no length of digits
        // overflows it. Zero marks the failure, being no valid port itself.
        if (c < '0' || c > '9' || nPort > 65535) {
            nPort = 0;
            break;
        }
        nPort = nPort * 10 + static_cast<unsigned long>(c - '0');
    }
    // The upper bound is still needed here: "70000" passes the limit only with its last digit,
    // after the loop's final test.
    if (strPort.empty() || nPort == 0 || nPort > 65535)
        return strError =
                   "'" + strText + "': the port '" + strPort + "' is not a number from 1 to 65535",
               false;
    parsed.nPort = static_cast<unsigned short>(nPort);
    parsed.strText = strText;
    url = parsed;
    return true;
}
