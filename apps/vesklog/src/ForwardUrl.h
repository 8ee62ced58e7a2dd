// ForwardUrl.h: where --forward sends the records: "tcp://HOST:PORT" (RFC 5424 messages,
// octet-counted) or "relp://HOST:PORT" (RELP, natively).
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]"); PORT is a
// number from 1 to 65535 and must be given, since syslog over TCP has no port that every
// collector listens on. A URL that breaks these rules is a bad option; a name that does not
// resolve or a collector that refuses is not (see Forwarder.h): DNS and collectors come
// back.
#pragma once

#include <string>

enum VESKLOG_FORWARD_SCHEME { FORWARD_TCP, FORWARD_RELP };

struct VESKLOG_FORWARD_URL {
    int nScheme = FORWARD_TCP;
    std::string strHost;  // without the brackets of an IPv6 address
    unsigned short nPort = 0;
    std::string strText;  // the URL as given, for messages
};

// Parses strText. False with a message that says what is wrong.
bool VeskParseForwardUrl(const std::string& strText, VESKLOG_FORWARD_URL& url,
                         std::string& strError);
