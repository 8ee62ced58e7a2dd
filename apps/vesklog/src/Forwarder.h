// Forwarder.h: vesklog --forward URL FILE...: the files followed as --follow does, each
// record sent to a collector as one syslog message (SyslogMessage.h), over TCP or RELP
// (ForwardTransport.h).
//
// - Each log is sent from its start, or with --state from where the last run's delivered
//   records end (ForwardState.h), found again across the trims made meanwhile as far as
//   the log still holds them. The notices of a trim are not sent. Records that a trim
//   removed before they were read are sent as one message that says about how much is
//   missing and between which records (also on standard error and in --stats).
// - Records read and not yet delivered are held, up to 128 MB, and sent in rounds between
//   looks at the logs, so that a collector slower than a burst of the writer loses none
//   to a trim. While the collector is down (and once that much waits) the place in the log
//   is kept and nothing more is read. A collector that is down or refuses, or a name that
//   does not resolve, is tried again with a pause that grows from 0.25 s to 10 s; what
//   happens is said on standard error. Records read and not yet delivered are sent again
//   on the next connection, so none is skipped; with TCP those in flight when a connection
//   broke may be lost (TCP tells no more), with RELP none.
// - With --state the place is kept after each round of records sent and at least every
//   VESKLOG_STATE_EVERY records delivered, so a vesklog killed and started again sends at
//   most the records delivered since then again, and with RELP those of the window (128)
//   as well.
// - It ends on an interrupt (then at once when the collector is down: the state keeps the
//   place) or once --pid's process has ended and every record read is delivered.
#pragma once

#include <string>

#include "ForwardUrl.h"

class CRun;

// How many records may be delivered between two saves of the state.
const unsigned long long VESKLOG_STATE_EVERY = 128;

struct VESKLOG_FORWARD_OPTIONS {
    VESKLOG_FORWARD_URL url;
    std::string strState;    // --state FILE, or empty
    std::string strAppName;  // --app-name, or empty for each log's own name
    int nFacility = 1;       // user
    bool bBom = false;       // --bom
};

// Runs --forward for the files of run's options. Returns the exit status: 0 when records
// were forwarded and every record read was delivered, 1 when there were none to forward,
// 2 after an error or with records left undelivered.
int VeskRunForward(const VESKLOG_FORWARD_OPTIONS& forward, CRun& run);
