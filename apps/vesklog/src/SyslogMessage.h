// SyslogMessage.h: a record of the log as a syslog message of RFC 5424, as --forward sends
// it:
//
//   <PRI>1 TIMESTAMP HOSTNAME APP-NAME - - [vesklib@32473 prefix="Motor - Axis1"
//       component="Motor" logger="Axis1" level="ERROR"] first part<LF>second part
//
// - PRI: the facility (user unless chosen) times 8 plus the severity of the level: CRIT 2,
//   ERROR 3, WARN 4, INFO 6, FUNC and DEBUG 7; a level shown as a number counts as CRIT
//   below 0 and as DEBUG above 5. A record that is no log line (text before the first
//   one) is sent at INFO.
// - TIMESTAMP: the line's time with its year and local offset (the caller's), or "-" when
//   the line's clock had no local time.
// - HOSTNAME, APP-NAME: printable US-ASCII, at most 255 and 48 characters; anything else is
//   replaced by '_'. PROCID and MSGID are "-": the log does not say which process wrote a
//   line.
// - STRUCTURED-DATA: one element with the SD-ID vesklib@32473 (the private enterprise
//   number kept for documentation, RFC 5612): the prefix as the log line shows it inside
//   its brackets, its component (the text before " - ", or the whole prefix) and its
//   logger (the text after " - "), the level's name; a record that continues one passed
//   on before it (LogLine.h) carries continued="1". PARAM-VALUE escapes '"', '\' and ']'
//   with a backslash.
// - MSG: the message whole, its lines joined by line feeds, UTF-8. It goes without the
//   byte order mark of RFC 5424's MSG-UTF8 unless asked for: rsyslog keeps the mark as part
//   of the message and writes it into every line of its files.
#pragma once

#include <string>

#include "LogLine.h"

const char VESKLOG_SD_ID[] = "vesklib@32473";

// The facility: a name ("user", "local0" ... "local7", "daemon" ...) or a number 0 to 23.
// False with a message for anything else.
bool VeskParseFacility(const std::string& strText, int& nFacility, std::string& strError);

// The severity of RFC 5424 for a level of the log.
int VeskSyslogSeverity(int nLevel);

// The text as a header field: printable US-ASCII only (others become '_'), at most nMax
// characters, "-" when empty.
std::string VeskSyslogField(const std::string& strText, size_t nMax);

// The APP-NAME for a log file: its file name without the directory and the extension
// (the application that owns the default log <Temp>/<app>.log).
std::string VeskSyslogAppName(const std::string& strLogPath);

struct VESKLOG_SYSLOG_HEADER {
    int nFacility = 1;        // user
    std::string strHostName;  // as VeskSyslogField made it
    std::string strAppName;   // as VeskSyslogField made it
    bool bBom = false;        // MSG starts with the byte order mark
};

// The message of a record (an entry or text, no notice); strTimestamp is the TIMESTAMP
// field ("-" when unknown).
std::string VeskSyslogRecord(const VESKLOG_SYSLOG_HEADER& header, const CLogRecord& record,
                             const std::string& strTimestamp);

// What is known of records lost to a trim before they were read: the records around them
// (their times as the log shows them; empty when there is none), the time between them,
// and the bytes the trim's notice shows were dropped unread (0 when it cannot tell: more
// than one trim came since the last look).
struct VESKLOG_GAP {
    std::string strLog;
    std::string strAfter;
    std::string strBefore;
    long long nMillis = -1;  // between the two records; -1 when not known
    unsigned long long nBytes = 0;
};

// The text of a gap: the log, that records were trimmed away before they were read, and
// how much is missing as far as known ("those after Mar 07 09:15:02.047 and before Mar 07
// 09:15:04.112, 2.065 s, about 23552 bytes").
std::string VeskGapText(const VESKLOG_GAP& gap);

// The message that stands for records lost to a trim, at WARN: the text of the gap after
// "vesklog: ", and the structured data element gap@32473 with log, after, before,
// missing_ms and missing_bytes, each where known.
std::string VeskSyslogGap(const VESKLOG_SYSLOG_HEADER& header, const std::string& strTimestamp,
                          const VESKLOG_GAP& gap);
