// LogFileExt.h: CLogFileExt, the component logger, with the process-wide component table,
// the global switch of component logging and the filter text.
//
// A CLogFileExt is a CLogFile that belongs to one numbered component of the host (0 to
// 99; any other number, -1 by default, names none). Every logging call through it first
// passes a gate: component logging must be switched on (SwitchExtLoggingOn) and the
// component's flag in m_abLogComponentFilter must be set (SetLoggingFilter). A closed
// gate returns an empty string at once, after two atomic reads and without any lock:
// nothing is formatted, no string resource is loaded, nothing is written. An open gate
// takes the component lock m_csLogFileExtLock, tests again, and continues as a CLogFile
// call, so the level threshold, the line layout and the routing are the core logger's. The virtual
// operations test the logger's own component; the non-virtual forms with a leading nComponent test
// that component instead, and still write the logger's own prefix.
//
// Lock order: the component lock first, then the shared lock m_csLogFileLock, which the
// core takes inside. Nothing takes the component lock while it holds the shared lock:
// the switch and the count of loggers take no lock, so a thread that holds the shared
// lock may switch, copy and destroy component loggers and build unnamed ones (a logger
// built with a valid component and a name stores the name under the component lock, so
// build those outside the shared lock). Both locks live as long as the module, so
// loggers may be built and destroyed on any thread.
//
// The filter text is a list of entries separated by commas: a number ("5"), a
// range ("3-7"), either switched off by a leading minus ("-9", "-3-7"), or the keyword
// "ALL" (in any case) for every component. "1,4-6,-9" sets 1 and 4 to 6 and clears 9;
// other flags keep their values. Only "+", "-", "," and digits and letters mean
// something: every other character, spaces included, is ignored and splits nothing, so
// "1 2" names component 12. An empty filter text sets every flag.
#pragma once

#include "LogFile.h"
#include "VeskLibDefs.h"
#include "VeskString.h"

// A note on calling the overloads. Both forms of each operation take an integer first:
// the virtual resource form LogInfo(UINT nID, ...) and the non-virtual
// LogInfo(int nComponent, ...). On a CLogFileExt, LogInfo(7, L"text") is the
// non-virtual form for component 7, as intended; but LogInfo(IDS_X, 3) with an int or
// enum resource number also resolves to the non-virtual form (component IDS_X, resource
// 3), and likewise Log(nLevel, IDS_X, 3). To reach the virtual resource forms with
// arguments, call them through a CLogFile reference or pointer, which dispatches to the
// overrides below.
//
// The destructor is not virtual, as CLogFile's (see LogFile.h): hosts built with
// -Wnon-virtual-dtor are not warned about this declaration.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class VESKLIB_API CLogFileExt : public CLogFile {
public:
    // A component logger with the prefix text pszPrefix (none for null), for component
    // nComponent (-1: none), with the component name pszComponentName (none for null).
    // The prefix the lines show is "[name - prefix]", "[name]" or "[prefix]"; a name is
    // shown and stored in the names table only for a component of 0 to 99.
    CLogFileExt(const wchar_t* pszPrefix = NULL, int nComponent = -1,
                const wchar_t* pszComponentName = NULL);
    // The same; a non-zero bDebugOutput sends this logger's lines to the debugger output
    // and never to the log file.
    CLogFileExt(int bDebugOutput, const wchar_t* pszPrefix, int nComponent,
                const wchar_t* pszComponentName);
    // Copies the debug-output flag, the prefix and the component; the names table is not
    // touched. The copy counts as a live component logger.
    CLogFileExt(const CLogFileExt& other);
    // Copies the same three fields; changes no count and takes no lock.
    CLogFileExt& operator=(const CLogFileExt& other);
    // Not virtual: destroy a component logger through its own class. Flags, switch and
    // names keep their values after the last component logger is gone.
    ~CLogFileExt();

    // The global switch of all component logging, off at load. One atomic store each,
    // without a lock; a logging call sees the switch either before or after the change.
    static void SwitchExtLoggingOn();
    static void SwitchExtLoggingOff();

    // Applies a filter text (see above) under the component lock: a logging
    // call on any thread sees the flags either before or after the whole filter text.
    // Malformed entries, numbers above 99, reversed ranges and ranges reaching outside 0
    // to 99 are ignored; the other entries still apply. The switch is not touched.
    void SetLoggingFilter(const CString& strFilter);
    // Copies abFilter[0] to abFilter[99] (any non-zero byte sets the flag) under the
    // component lock. abFilter must hold at least 100 elements; a null pointer changes
    // nothing.
    void SetLoggingFilter(const bool* const abFilter);

    // The logging operations, gated on the logger's own component m_nLogComponent. Each
    // returns the line that CLogFile builds (also when the level threshold kept it from
    // being output), or an empty string when the gate is closed.
    CString Log(int nLevel, UINT nID, ...) const override;
    CString Log(int nLevel, const wchar_t* pszFormat, ...) const override;
    CString LogDebug(UINT nID, ...) const override;
    CString LogDebug(const wchar_t* pszFormat, ...) const override;
    CString LogFunction(UINT nID, ...) const override;
    CString LogFunction(const wchar_t* pszFormat, ...) const override;
    CString LogInfo(UINT nID, ...) const override;
    CString LogInfo(const wchar_t* pszFormat, ...) const override;
    CString LogWarning(UINT nID, ...) const override;
    CString LogWarning(const wchar_t* pszFormat, ...) const override;
    CString LogError(UINT nID, ...) const override;
    CString LogError(const wchar_t* pszFormat, ...) const override;
    CString LogCritical(UINT nID, ...) const override;
    CString LogCritical(const wchar_t* pszFormat, ...) const override;

    // The same operations gated on component nComponent instead of the logger's own; a
    // number outside 0 to 99 closes the gate. The line carries this logger's prefix.
    CString Log(int nComponent, int nLevel, UINT nID, ...) const;
    CString Log(int nComponent, int nLevel, const wchar_t* pszFormat, ...) const;
    CString LogDebug(int nComponent, UINT nID, ...) const;
    CString LogDebug(int nComponent, const wchar_t* pszFormat, ...) const;
    CString LogFunction(int nComponent, UINT nID, ...) const;
    CString LogFunction(int nComponent, const wchar_t* pszFormat, ...) const;
    CString LogInfo(int nComponent, UINT nID, ...) const;
    CString LogInfo(int nComponent, const wchar_t* pszFormat, ...) const;
    CString LogWarning(int nComponent, UINT nID, ...) const;
    CString LogWarning(int nComponent, const wchar_t* pszFormat, ...) const;
    CString LogError(int nComponent, UINT nID, ...) const;
    CString LogError(int nComponent, const wchar_t* pszFormat, ...) const;
    CString LogCritical(int nComponent, UINT nID, ...) const;
    CString LogCritical(int nComponent, const wchar_t* pszFormat, ...) const;

protected:
    // The keyword of the filter text that names every component: "ALL".
    static const wchar_t SET_ALL_FILTER_COMPONENTS[];

    // Stores strComponentName as the name of m_nLogComponent (under the component lock,
    // released again before the prefix is set) and sets the prefix to "name - prefix",
    // "name" or "prefix"; an empty text leaves the prefix as it is. The name is used only
    // when bValidComponent is true and m_nLogComponent lies in 0 to 99; otherwise the
    // prefix text alone is used and the names table is unchanged.
    void UpdateComponentPrefix(bool bValidComponent, const CString& strComponentName,
                               const CString& strPrefix);

    // Sets flags nFrom to nTo, both included, to bValue, when 0 <= nFrom <= nTo <= 99;
    // otherwise nothing (a range reaching outside is ignored whole). The caller holds the
    // component lock.
    void SetComponentFlagRange(int nFrom, int nTo, bool bValue);
    // Applies one entry of a filter text given as its two tokens: nothing for an empty
    // strFrom; every flag on for the keyword "ALL" (any case, whatever bValue); the range
    // strFrom to strTo when strTo is not empty; else the one flag strFrom. Tokens convert
    // by their leading digits (a token without any names component 0). The caller holds
    // the component lock.
    void SetComponentFlagRange(const CString& strFrom, const CString& strTo, bool bValue);

    // True when the logger's own component lies in 0 to 99. Takes no lock.
    bool IsValidFilterComponent() const;
    // True when nComponent lies in 0 to 99. Takes no lock.
    bool IsValidFilterComponent(int nComponent) const;

    // Process-wide component state; it lives as long as the module and is never reset.
    // Flags 0 to 99 (element 100 is never read or written); any non-zero byte counts as
    // set. Written under m_csLogFileExtLock; the flags and the switch are read and written
    // as atomic bytes, so the gate may read them without the lock.
    static bool m_abLogComponentFilter[101];
    // The name last given to each component 0 to 99 by a constructor; element 100 unused.
    static CString m_astrLogComponentNames[101];
    static bool m_bLoggingSwitchedOn;
    // The component lock: re-entrant; taken before the shared lock, never after it.
    static CRITICAL_SECTION m_csLogFileExtLock;
    // Live CLogFileExt objects, counted atomically without a lock.
    static int m_nAttachedExt;

    int m_nLogComponent;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
