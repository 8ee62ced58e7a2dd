// The size check of the shared log file (LogFileSession.h): it drops the oldest part of the
// file once it has reached the limit, cut at a line boundary, with two notice lines at the
// head of what remains. (The loggers count the lines that decide when to check.)
//
// The log is trimmed where it lies, through the one handle of the check, which holds it
// exclusively against the library in every process: the notices are written at its start,
// the kept tail is moved forward behind them block by block, each block read before
// anything is written over it, and the file is cut to its new length. It stays the same
// file (its identity, mode, owner, links and the readers that hold it open), and a trim
// needs no room beyond the file's own. While the dropped share is at least as long as the
// notices, every block's source lies at or beyond its destination, so a process killed at
// any moment leaves every kept line in the file at least once (a stretch may appear twice,
// and one line may be cut where the moved part meets the rest).

#include <climits>
#include <memory>

#include "core/LogFileSession.h"
#include "core/LogLayout.h"
#include "platform/File.h"
#include "platform/Hooks.h"

namespace {

// The cut point is searched in blocks of this many bytes.
const UINT LOG_SCAN_BLOCK = 50;
// The kept tail is moved in blocks of this many bytes, so a trim needs little memory
// whatever the size of the file.
const UINT LOG_COPY_BLOCK = 64 * 1024;

// A length in whole KB (rounded down) for the notice; lengths beyond what the notice's
// number can show read as the largest one.
int KBytes(unsigned long long nBytes) {
    const unsigned long long nKBytes = nBytes >> 10;
    return nKBytes > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(nKBytes);
}

UINT BlockOf(unsigned long long nLeft) {
    return nLeft < LOG_COPY_BLOCK ? static_cast<UINT>(nLeft) : LOG_COPY_BLOCK;
}

// The position just after the first line feed at or after the byte before nShare, or the
// end of the file when there is none. The start of the file is a line boundary, so when the
// share to drop rounds down to no byte at all, nothing is dropped.
unsigned long long FindCut(CFile& log, unsigned long long nLength, unsigned long long nShare) {
    if (nShare == 0) return 0;
    unsigned long long nCut = nShare - 1;
    log.Seek(static_cast<long long>(nCut), CFile::begin);
    char block[LOG_SCAN_BLOCK];
    while (nCut < nLength) {
        const UINT nRead = log.Read(block, LOG_SCAN_BLOCK);
        if (nRead == 0) break;
        for (UINT i = 0; i < nRead; ++i) {
            ++nCut;
            if (block[i] == '\n' || nCut == nLength) return nCut;
        }
    }
    return nCut;
}

// Reads up to nCount bytes at nFrom into pBuffer, as many as the file holds there.
UINT ReadAt(CFile& log, unsigned long long nFrom, char* pBuffer, UINT nCount) {
    log.Seek(static_cast<long long>(nFrom), CFile::begin);
    UINT nDone = 0;
    while (nDone < nCount) {
        const UINT nRead = log.Read(pBuffer + nDone, nCount - nDone);
        if (nRead == 0) break;
        nDone += nRead;
    }
    return nDone;
}

void WriteAt(CFile& log, unsigned long long nTo, const char* pBuffer, UINT nCount) {
    log.Seek(static_cast<long long>(nTo), CFile::begin);
    log.Write(pBuffer, nCount);
}

// The memory a trim needs, obtained before anything of the file changes, so that a failure to
// get it leaves the file as it was: the notices in the file's encoding, and a block to move
// the kept tail with (or, when the notices would overwrite kept bytes before they are moved,
// room for the whole tail: the dropped share is then shorter than the notices, which bounds
// the file to a few KB).
class CTrimMemory {
public:
    CTrimMemory(const CString& strNotices, unsigned long long nCut, unsigned long long nKeep)
        : notices(strNotices, strNotices.GetLength()),
          bWhole(nCut < notices.GetSize()),
          block(new char[(bWhole ? static_cast<size_t>(nKeep) : BlockOf(nKeep)) + 1]) {}

    const CFileText notices;
    const bool bWhole;  // the tail is read whole before the notices are written
    const std::unique_ptr<char[]> block;
};

// Puts the notices at the start of the log and the nKeep bytes from nCut behind them, then
// cuts the file to its new length. Only bytes read from the log are written: if it holds
// less than was measured (another program cut it), what it holds is kept.
void TrimInPlace(CFile& log, const CTrimMemory& memory, unsigned long long nCut,
                 unsigned long long nKeep) {
    const CFileText& notices = memory.notices;
    const unsigned long long nNotices = notices.GetSize();
    unsigned long long nMoved = 0;
    if (!memory.bWhole) {
        // Forward, block by block: each block lies at or beyond where it goes, and is read
        // before anything is written over it.
        WriteAt(log, 0, notices.GetData(), notices.GetSize());
        while (nMoved < nKeep) {
            const UINT nRead =
                ReadAt(log, nCut + nMoved, memory.block.get(), BlockOf(nKeep - nMoved));
            if (nRead == 0) break;
            WriteAt(log, nNotices + nMoved, memory.block.get(), nRead);
            nMoved += nRead;
        }
    } else {
        nMoved = ReadAt(log, nCut, memory.block.get(), static_cast<UINT>(nKeep));
        WriteAt(log, 0, notices.GetData(), notices.GetSize());
        WriteAt(log, nNotices, memory.block.get(), static_cast<UINT>(nMoved));
    }
    log.SetLength(nNotices + nMoved);
}

}  // namespace

void CLogFileSession::CheckOpenFile(CFile& log, int nLogLimit, int nLogDelete) {
    // 0 switches the size control off, and so does a negative percentage; a percentage
    // above 100 drops the whole file, as 100 does. The first check after load looks at the
    // end of the file even then.
    const bool bControl = nLogDelete > 0;
    const bool bFirst = !m_bTailChecked;
    if (!bControl && !bFirst) return;
    m_bTailChecked = true;
    const unsigned long long nPercent = nLogDelete > 100 ? 100u : static_cast<unsigned>(nLogDelete);
    // A pipe or a terminal has no length to keep.
    unsigned long long nLength = 0;
    if (!log.GetLengthIfSeekable(nLength)) return;

    // Lengths, positions and the limit in bytes are 64-bit. A negative limit is no limit.
    if (bControl && nLogLimit >= 0 &&
        nLength >= (static_cast<unsigned long long>(nLogLimit) << 10)) {
        const unsigned long long nShare =
            nLength / 100 * nPercent + nLength % 100 * nPercent / 100;  // no overflow
        const unsigned long long nCut = FindCut(log, nLength, nShare);
        const unsigned long long nKeep = nLength - nCut;

        CString strNotices;
        strNotices.Format(L"" VESK_LOG_NOTICE_1_LINE, nLogLimit);
        CString strReduced;
        strReduced.Format(L"" VESK_LOG_NOTICE_2_LINES, KBytes(nLength), KBytes(nKeep));
        strNotices += strReduced;
        const CTrimMemory memory(strNotices, nCut, nKeep);
        // The trim writes at positions; the appends after it go to the end again.
        log.SetAppendMode(false);
        TrimInPlace(log, memory, nCut, nKeep);
        VeskNoteTrim();
        log.SetAppendMode(true);
        nLength = log.GetLength();
    }

    // A last line without its line feed was cut by a process killed while it wrote it.
    if (bFirst && nLength > 0) {
        char chLast = '\n';
        log.Seek(static_cast<long long>(nLength - 1), CFile::begin);
        m_bTailTorn = log.Read(&chLast, 1) == 1 && chLast != '\n';
    }
}

void CLogFileSession::Check(int nLogLimit, int nLogDelete) {
    if (!m_file.IsOpen() || !m_bReadable || !CheckIsDue(nLogDelete)) return;
    // The open made the file and no line is in it yet: there was no file to check.
    if (m_bFresh) {
        m_bTailChecked = true;
        return;
    }
    CheckOpenFile(m_file, nLogLimit, nLogDelete);
}

void CLogFileSession::CheckAlone(const wchar_t* pszPath, int nLogLimit, int nLogDelete) {
    if (!CheckIsDue(nLogDelete)) return;
    // Opened for reading and writing, without creating it: a file that does not exist,
    // cannot be written (read-only) or stays held by another process is left exactly as it
    // is, and nothing is reported.
    CFileException openError(CFileException::none, -1, NULL);
    CFile log;
    if (!OpenWaiting(log, pszPath, CFile::modeReadWrite, &openError)) {
        m_bTailChecked = true;
        return;
    }
    CheckOpenFile(log, nLogLimit, nLogDelete);
    log.Close();
}
