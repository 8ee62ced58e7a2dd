// LineRecord.h: one line on its way to the log file (CLineRecord) and the log file's path as
// lines were built with it (CLogPath).
//
// A logging call makes its record on its own stack, fills it under the shared lock with what
// its line was built with (the text, the path, the size settings, the settings' epoch,
// whether a size check runs before it), converts the text to the file's encoding after the
// lock, and hands the record over (core/LineHandOver.h). The writer of the round that takes
// it fills in how its trip went. The record must live until the call's wait has returned;
// its destructor waits for a record handed over and not waited for (a call left by an
// exception).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "VeskString.h"

// A log file's path as lines were built with it: made when the shared path changes, shared by
// the lines built with it, freed by the holder of the writer's role once no line can refer
// to it (core/LogAppender.h).
struct CLogPath {
    CString str;
    std::atomic<CLogPath*> pNewer{nullptr};  // the next path made; set once, under the shared lock
};

class CLineRecord {
public:
    CLineRecord() = default;
    ~CLineRecord();
    CLineRecord(const CLineRecord&) = delete;
    CLineRecord& operator=(const CLineRecord&) = delete;

    // How the line's trip went.
    enum Result {
        pending,  // not written yet
        written,  // the line is in the file
        lost,     // the file could not be opened, or memory ran out for this line: nothing is
                  // reported (pError holds the std::bad_alloc for the caller)
        failed,   // the line met a file failure: reported, and the line went to the debugger
                  // output
        diverted  // an earlier line of the same settings met a file failure: the line went to
                  // the debugger output
    };

    // The bits of nState.
    enum : unsigned {
        STATE_DONE = 1,      // the trip is over: the caller may return
        STATE_WRITER = 2,    // the writer's role was handed to this record's thread
        STATE_SLEEPING = 4,  // the caller sleeps on nState (VeskWaitWord): wake it
        STATE_TAKEN = 8,     // a round has taken the line: it is done when that round ends
    };

    // Filled under the shared lock.
    const wchar_t* pszText = nullptr;  // the line, CR LF included; kept by the caller
    int nChars = 0;
    const CLogPath* pPath = nullptr;  // the log file as the line was built
    int nLogLimit = 0;                // the size settings as the line was built
    int nLogDelete = 0;
    bool bCheck = false;      // the size check runs before this line
    bool bCheckOnly = false;  // no line: the size check alone (CLogFile::CheckFileSize)
    int nPollCount = 0;       // the poll count as this line left it, before a check reset it
    unsigned long long nEpoch = 0;  // the settings' epoch (CLogAppender::SettingsChanged)
    uintptr_t nThread = 0;          // the caller's thread (VeskCurrentThreadId)

    // Filled by the writer; read by the caller once its wait has returned.
    Result result = pending;
    bool bChecked = false;      // the size check before the line ran to its end
    bool bMetFailure = false;   // the line met a file failure (its own, or its open's close)
    std::exception_ptr pError;  // a std::bad_alloc the writer met for this line

    bool bSubmitted = false;         // handed over and not waited for
    CLineRecord* pNext = nullptr;    // the line handed over before it (pushed) or after it (taken)

    // Set by the writer (STATE_DONE, STATE_WRITER) and by the caller (STATE_SLEEPING). The
    // caller looks at it while it waits, so it has a cache line of its own: the writer's work
    // on the rest of the record does not take that line from the caller time and again.
    alignas(64) std::atomic<unsigned> nState{0};
    char aStatePadding[64 - sizeof(std::atomic<unsigned>)];

    // The line in the file's encoding, made by its own thread after the shared lock
    // (CLogAppender::Convert), so that the writer copies a few bytes instead of converting
    // text that another processor wrote. The writer converts a line itself that is not
    // converted yet when it comes to it, or that is too long for the buffer.
    enum { CONVERTED_BYTES = 512 };
    std::atomic<bool> bConverted{false};
    UINT nConvertedBytes = 0;
    char aConverted[CONVERTED_BYTES];
};
