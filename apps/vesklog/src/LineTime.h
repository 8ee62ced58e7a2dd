// LineTime.h: the full time of a log line. The line gives the month, the day and the local
// time of day ("Mar 07 09:15:02.047"), without a year and without the offset from UTC;
// both are taken from the machine's time zone and the time of the file it was read from
// (its modification time, or the time it was read for a stream).
//
// - The year is the one that puts the line's month and day at or before the file's own
//   local date: a December line in a file last written in January belongs to the year
//   before. "Feb 29" goes to the latest leap year at or before that.
// - The offset is the one the time zone gives for that local time in that year, so a
//   summer line carries the summer offset. A local time that comes twice (the hour the
//   clocks go back) is taken at its first coming; one that never comes (the hour skipped
//   when they go forward) takes the offset from before the change.
//
// The time zone's rules are the ones the library writes by: localtime_r (TZ) natively,
// SystemTimeToTzSpecificLocalTime on Windows.
#pragma once

#include <string>

#include "LogLine.h"

// Room for a timestamp's text (years of up to 19 digits) and its terminating zero.
const size_t VESKLOG_TIMESTAMP_SIZE = 48;

struct VESKLOG_LINE_INSTANT {
    long long nYear = 0;
    int nOffsetMinutes = 0;    // local time less UTC
    long long nUtcMillis = 0;  // milliseconds since 1970-01-01 UTC
};

// The instant of a line's time, read in a file whose time is tReference (seconds since
// 1970-01-01 UTC). False when the system has no local time for the years around it.
bool VeskLineInstant(const VESKLOG_TIME& time, long long tReference, VESKLOG_LINE_INSTANT& instant);

// The line's time as ISO 8601 (RFC 3339) text with milliseconds and the offset:
// "2026-03-07T09:15:02.047+01:00". Empty where VeskLineInstant fails.
std::string VeskLineTimestamp(const VESKLOG_TIME& time, long long tReference);
// The same into szText; its length, or 0 where VeskLineInstant fails.
size_t VeskFormatLineTimestamp(const VESKLOG_TIME& time, long long tReference,
                               char (&szText)[VESKLOG_TIMESTAMP_SIZE]);

// Seconds since 1970-01-01 UTC, now.
long long VeskNowSeconds();
