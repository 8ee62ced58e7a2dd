// ForwardTransport.h: how --forward hands messages to a collector, and when a message counts
// as delivered:
//
// - tcp:// (every target): RFC 5424 messages over TCP, each framed by its length in octets
//   ("LEN SP MSG", RFC 6587). A message is delivered once all of its frame is written to
//   the socket: what the collector had not received when the connection broke is lost
//   (TCP tells the sender nothing more). Before it writes, the transport looks whether the
//   collector has closed the connection, so that a collector that stops loses only what
//   was in flight.
// - relp:// (natively, through librelp): RELP, whose collector acknowledges every message.
//   A message is delivered once it is acknowledged: with a window of WINDOW messages sent
//   and not yet acknowledged, each message sent makes the one WINDOW before it delivered
//   (the collector acknowledges in order), and a session closed in good order makes all of
//   them delivered.
//
// The caller keeps every message until it is delivered, and after a failure connects
// again and sends again those not delivered.
#pragma once

#include <memory>
#include <string>

#include "ForwardUrl.h"

class CForwardTransport {
public:
    virtual ~CForwardTransport() {}

    // Connects (again). False with the reason: the name does not resolve, the collector
    // refuses or does not answer. Messages not delivered before count as never sent.
    virtual bool Connect(std::string& strError) = 0;
    // Sends one message (the syslog message without framing), or takes it to send soon.
    // False with the reason when the connection failed; then it is closed.
    virtual bool Send(const std::string& strMessage, std::string& strError) = 0;
    // Sends what Send has taken, for up to nMillis (0: what the connection takes at once).
    // False with the reason when the connection failed, also when the collector has taken
    // nothing for a long while.
    virtual bool Flush(int nMillis, std::string& strError) = 0;
    // True when nothing that Send took waits to be sent.
    virtual bool Flushed() const = 0;
    // Closes the connection in good order: RELP waits for the collector's last
    // acknowledgements, so that every message sent is delivered when it returns true.
    virtual bool Finish(std::string& strError) = 0;
    // Drops the connection without waiting.
    virtual void Disconnect() = 0;
    // Messages delivered since Connect, in the order sent.
    virtual unsigned long long Delivered() const = 0;
    // Messages sent and not (yet known) delivered that a kill would leave unconfirmed: the
    // window of RELP, 0 for TCP.
    virtual unsigned long long Window() const = 0;
};

// The transport of url. Null with a message when this target has none for its scheme
// (relp:// on Windows).
std::unique_ptr<CForwardTransport> VeskCreateTransport(const VESKLOG_FORWARD_URL& url,
                                                       std::string& strError);
// True when this target has RELP.
bool VeskHasRelp();

// The TCP transport (ForwardTcp.cpp), on every target.
std::unique_ptr<CForwardTransport> VeskCreateTcpTransport(const VESKLOG_FORWARD_URL& url);
