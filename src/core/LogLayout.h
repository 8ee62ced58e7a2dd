// LogLayout.h: the layout of a VeskLib log, the one source for the library that writes it
// and for vesklog that reads it: the level names, the time at the head of a line, the
// fields around the message, the two notices at the head of a trimmed log, and the form
// of the default log file's path.
//
// A line reads
//     "Mar 07 09:15:02.047\tWARN\t[Pump] Pressure 3 bar\r\n"
// month, two-digit day and time of day of the local clock, a point and three digits of
// milliseconds, a tab, the level name (or the level's number for a level outside the
// table), a tab, the prefix in brackets and a blank (only for a logger with a prefix), the
// message, CR LF. The line has no year. A message that holds line breaks continues on
// lines of its own that carry none of these fields.
//
// Every text is ASCII and given once, as a macro of its narrow literal; L"" TEXT is its
// wide form (adjacent literals join to the wide one). The macros that list several texts
// take the literal's prefix as their argument: VESK_LOG_LEVEL_NAMES() for char, and
// VESK_LOG_LEVEL_NAMES(L"") for wchar_t.
#pragma once

// Levels

// The names of levels 0 (most severe) to 5, as a braced list.
#define VESK_LOG_LEVEL_NAMES(P) \
    { P "CRIT", P "ERROR", P "WARN", P "INFO", P "FUNC", P "DEBUG" }
// Levels with a name: 0 to LOG_LEVEL_COUNT - 1. Any other level shows its number.
const int LOG_LEVEL_COUNT = 6;

// The time

// The English three-letter month names, January first, as a braced list; the line uses
// them whatever the locale.
#define VESK_LOG_MONTH_NAMES(P)                                                                   \
    {                                                                                             \
        P "Jan", P "Feb", P "Mar", P "Apr", P "May", P "Jun", P "Jul", P "Aug", P "Sep", P "Oct", \
            P "Nov", P "Dec"                                                                      \
    }

// The time to the second, from the local time's parts: month name, day of the month, hour,
// minute and second ("Mar 07 09:15:02"); VESK_LOG_MILLIS_FORMAT then adds the milliseconds
// (".047"). Formats of the library's own printf engine, in which %s takes text of the
// format's own width.
#define VESK_LOG_SECOND_FORMAT "%s %02d %02d:%02d:%02d"
#define VESK_LOG_MILLIS_FORMAT ".%03d"
// What the time to the second shows when the clock reading has no local time.
#define VESK_LOG_UNKNOWN_TIME "??? ?? ??:??:??"
// Characters of the time to the second, and of the whole time with its milliseconds.
const int LOG_SECOND_TEXT_LENGTH = 15;
const int LOG_TIME_TEXT_LENGTH = 19;
// Where the parts of the time stand in it, and what stands between them:
// "Mon DD HH:MM:SS.mmm".
const int LOG_TIME_MONTH_AT = 0;
const int LOG_TIME_DAY_AT = 4;
const int LOG_TIME_HOUR_AT = 7;
const int LOG_TIME_MINUTE_AT = 10;
const int LOG_TIME_SECOND_AT = 13;
const int LOG_TIME_MILLIS_AT = 16;

// The fields

// Between the time and the level, and between the level and the rest of the line.
#define VESK_LOG_FIELD_SEPARATOR "\t"
// The prefix of a logger, from its text ("[Pump]"), and what follows it in the line.
#define VESK_LOG_PREFIX_FORMAT "[%s]"
#define VESK_LOG_PREFIX_OPEN "["
#define VESK_LOG_PREFIX_CLOSE "]"
#define VESK_LOG_PREFIX_SEPARATOR " "
// The text of a component logger's prefix: the component's name, then the logger's own
// text ("Motor - Axis1").
#define VESK_LOG_COMPONENT_PREFIX_FORMAT "%s - %s"
// The end of every line.
#define VESK_LOG_LINE_END "\r\n"

// The notices of a trimmed log

// The two lines that a trim puts at the head of the log, followed by an empty line: the
// limit in KB, then the length before the trim and the length kept, in KB.
#define VESK_LOG_NOTICE_1_FORMAT "Automatic log file size control keeps log size below [%d] KBytes"
#define VESK_LOG_NOTICE_2_FORMAT "Log info was reduced from [%d] KBytes to [%d] KBytes"
// The notices as the file holds them: each line with its end, and the empty line after the
// second.
#define VESK_LOG_NOTICE_1_LINE VESK_LOG_NOTICE_1_FORMAT VESK_LOG_LINE_END
#define VESK_LOG_NOTICE_2_LINES VESK_LOG_NOTICE_2_FORMAT VESK_LOG_LINE_END VESK_LOG_LINE_END

// The default log file

// The default log file is the application's name with this extension, in the temporary
// directory: <directory><separator><application>.log, with the system's own separator.
#define VESK_LOG_FILE_EXTENSION ".log"

// Builds the default log file's path in strPath (a string class with assignment from and
// += of wide text and characters: CString, std::wstring). A null application name counts as
// an empty one.
template <typename TString>
void VeskJoinDefaultLogPath(TString& strPath, const wchar_t* pszDirectory, wchar_t chSeparator,
                            const wchar_t* pszApplication) {
    strPath = pszDirectory;
    strPath += chSeparator;
    if (pszApplication != nullptr) strPath += pszApplication;
    strPath += L"" VESK_LOG_FILE_EXTENSION;
}
