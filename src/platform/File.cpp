// The part of CFile that is the same on every target: the bounded wait for a file that
// another open holds.

#include "platform/File.h"

namespace {

// The first pause, and the longest, between two tries of a held file. A line holds the file
// for a few microseconds and a trim of a large log for some milliseconds: short pauses first
// keep the wait for a line short, the cap keeps a long wait from spinning.
const unsigned OPEN_FIRST_PAUSE_MICROS = 50;
const unsigned OPEN_LONGEST_PAUSE_MICROS = 2000;

}  // namespace

BOOL CFile::OpenWaiting(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError,
                        unsigned nWaitMillis) {
    CFileException local;
    CFileException& error = pError != NULL ? *pError : local;
    if (Open(pszFileName, nOpenFlags, &error)) return TRUE;
    if (nWaitMillis == 0 || !VeskIsHeldElsewhere(error)) return FALSE;
    const unsigned long long nStart = VeskMonotonicMicros();
    const unsigned long long nBound = static_cast<unsigned long long>(nWaitMillis) * 1000;
    unsigned nPause = OPEN_FIRST_PAUSE_MICROS;
    for (;;) {
        const unsigned long long nWaited = VeskMonotonicMicros() - nStart;
        if (nWaited >= nBound) return FALSE;
        const unsigned long long nLeft = nBound - nWaited;
        VeskPauseMicros(nLeft < nPause ? static_cast<unsigned>(nLeft) : nPause);
        if (Open(pszFileName, nOpenFlags, &error)) return TRUE;
        if (!VeskIsHeldElsewhere(error)) return FALSE;
        if (nPause < OPEN_LONGEST_PAUSE_MICROS) nPause *= 2;
    }
}
