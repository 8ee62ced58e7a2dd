// FailureReport.h: the report of a file failure outside the log, to the system's own log:
// on Windows one error event of the Application event log, from the library's event source,
// which the report registers under HKEY_LOCAL_MACHINE first; natively one message to the
// system log (/dev/log) with the event source's name as its ident.
#pragma once

// The library's event source: the name its events carry (the ident natively).
#define VESK_EVENT_SOURCE_NAME "CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2"

// Reports pszMessage. Every failure of the report ends it silently: there is no one to
// tell, and the caller goes on as before. A failure to allocate passes to the caller as
// std::bad_alloc, with everything the report opened closed again. Takes no lock of the
// library; the caller serialises reports (the appender reports as the holder of the
// writer's role).
//
// Windows: RegCreateKeyW of SYSTEM\CurrentControlSet\Services\EventLog\Application\<source>
// under HKEY_LOCAL_MACHINE; RegSetValueExW of EventMessageFile (REG_EXPAND_SZ
// "%SystemRoot%\System\CLogFile" with its terminator) and of TypesSupported (REG_DWORD 7:
// error, warning and information), the second only when the first succeeded; RegCloseKey;
// then, when both values were stored, RegisterEventSourceW on the local computer,
// ReportEventW of one error event (category 0, event 0, no user, the message as its one
// string, no data) whose result is not looked at, and DeregisterEventSource.
//
// Natively: one datagram in the form the C library's syslog(3) sends to the local log
// daemon, "<11>Mar  7 09:15:02 <source>[<pid>]: <message>" (user.err, the local time of the
// report, the message in UTF-8), sent without waiting; a daemon that listens on a stream
// socket gets it over a connection of its own, ended by a zero byte. openlog is never
// called, so the host's own syslog ident, options and facility stay as they are.
void VeskReportFailure(const wchar_t* pszMessage);
