// The size control of the shared log file: the poll step that the appender runs before
// each line, and the check that drops the oldest part of the file once it has reached
// the limit, cut at a line boundary, with two notice lines at the head of what remains.
//
// The log is never rewritten in place. The notices and the kept tail go to a new file
// beside the log, named after it with ".trim" appended, which replaces the log in one step
// once it is complete (rename natively, MoveFileExW on Windows). A failure or a kill at any
// moment leaves either the whole old log or the whole new one; the new file of a process
// killed in the middle is removed by the next check and never taken for the log.

#include <climits>
#include <cstdint>
#include <vector>

#include "LogFile.h"
#include "platform/File.h"
#include "platform/Kernel.h"

const wchar_t CLogFile::LOG_DELETE_MESSAGE_1[] =
    L"Automatic log file size control keeps log size below [%d] KBytes\r\n";
const wchar_t CLogFile::LOG_DELETE_MESSAGE_2[] =
    L"Log info was reduced from [%d] KBytes to [%d] KBytes\r\n\r\n";

namespace {

// The cut point is searched in blocks of this many bytes.
const UINT LOG_SCAN_BLOCK = 50;
// The kept tail is copied in blocks of this many bytes, so a trim needs little memory
// whatever the size of the file.
const UINT LOG_COPY_BLOCK = 64 * 1024;
// Appended to the log file's path to name the new file of a trim.
const wchar_t LOG_TRIM_SUFFIX[] = L".trim";

// A length in whole KB (rounded down) for the notice; lengths beyond what the notice's
// number can show read as the largest one.
int KBytes(unsigned long long nBytes) {
    const unsigned long long nKBytes = nBytes >> 10;
    return nKBytes > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(nKBytes);
}

// Writes a notice line converted to the file's 8-bit encoding exactly as the appender
// converts log lines (the buffer sized for the converted text). Raises on failure.
void WriteNotice(CFile& file, const CString& strNotice) {
    const int nChars = strNotice.GetLength();
    const int nBytes =
        nChars > 0 ? WideCharToMultiByte(CP_ACP, 0, strNotice, nChars, NULL, 0, NULL, NULL) : 0;
    std::vector<char> buffer(static_cast<size_t>(nBytes) + 1, '\0');
    const int nConverted = nBytes > 0 ? WideCharToMultiByte(CP_ACP, 0, strNotice, nChars,
                                                            buffer.data(), nBytes, NULL, NULL)
                                      : 0;
    if (nConverted > 0) file.Write(buffer.data(), static_cast<UINT>(nConverted));
}

// The new file of one trim. Unless Commit is called after it has replaced the log, it is
// closed and removed when the object goes, also when a failure leaves the check early.
class CTrimFile {
public:
    explicit CTrimFile(const CString& strPath) : m_strPath(strPath), m_bCommitted(false) {}
    ~CTrimFile() {
        m_file.Abort();
        if (!m_bCommitted) VeskRemoveFile(m_strPath);
    }
    CTrimFile(const CTrimFile&) = delete;
    CTrimFile& operator=(const CTrimFile&) = delete;

    void Commit() { m_bCommitted = true; }

    CFile m_file;

private:
    CString m_strPath;
    bool m_bCommitted;
};

}  // namespace

void CLogFile::WriteNotices(CFile& file, unsigned long long nLength,
                            unsigned long long nKeep) const {
    CString strNotice;
    strNotice.Format(LOG_DELETE_MESSAGE_1, m_nLogLimit);
    WriteNotice(file, strNotice);
    strNotice.Format(LOG_DELETE_MESSAGE_2, KBytes(nLength), KBytes(nKeep));
    WriteNotice(file, strNotice);
}

void CLogFile::RewriteInPlace(CFile& log, unsigned long long nLength, unsigned long long nCut,
                              unsigned long long nKeep) const {
    // The kept tail is read whole before the log is emptied: nothing written is a byte
    // that was not read. A failure after the log is emptied leaves it holding part of the
    // notices and the tail, and is reported as a file failure.
    if (nKeep > static_cast<unsigned long long>(SIZE_MAX)) return;
    std::vector<char> tail(static_cast<size_t>(nKeep));
    if (nKeep > 0) {
        log.Seek(static_cast<long long>(nCut), CFile::begin);
        for (size_t nDone = 0; nDone < tail.size();) {
            const size_t nLeft = tail.size() - nDone;
            const UINT nWant = nLeft < LOG_COPY_BLOCK ? static_cast<UINT>(nLeft) : LOG_COPY_BLOCK;
            const UINT nRead = log.Read(tail.data() + nDone, nWant);
            if (nRead == 0) return;  // shorter than measured: left to whoever cut it
            nDone += nRead;
        }
    }
    log.Close();

    CFileException openError(CFileException::none, -1, NULL);
    CFile file;
    if (!file.Open(m_strLogFile, CFile::modeCreate | CFile::modeWrite, &openError)) return;
    WriteNotices(file, nLength, nKeep);
    for (size_t nDone = 0; nDone < tail.size();) {
        const size_t nLeft = tail.size() - nDone;
        const UINT nPart = nLeft < LOG_COPY_BLOCK ? static_cast<UINT>(nLeft) : LOG_COPY_BLOCK;
        file.Write(tail.data() + nDone, nPart);
        nDone += nPart;
    }
    file.Close();
}

void CLogFile::PollFileSize() const {
    // The count saturates, so that a value set by a host can never overflow it.
    if (m_nLogPollMax < INT_MAX) ++m_nLogPollMax;
    if (m_nLogPollMax > LOG_POLL_MESSAGE_RATIO) {
        // A file failure leaves the check here, before the reset: the next line that reaches
        // the appender checks again.
        CheckFileSize();
        m_nLogPollMax = 0;
    }
}

void CLogFile::CheckFileSize() const {
    // 0 switches the size control off, and so does a negative percentage; a percentage
    // above 100 drops the whole file, as 100 does.
    if (m_nLogDelete <= 0 || m_strLogFile.IsEmpty()) return;
    const unsigned long long nPercent = m_nLogDelete > 100 ? 100u : m_nLogDelete;

    // The new file of a process killed in the middle of a trim is an incomplete copy, never
    // the log: it goes at every check, whatever this check then does.
    CString strTrim = m_strLogFile;
    strTrim += LOG_TRIM_SUFFIX;
    VeskRemoveFile(strTrim);

    CFileFind finder;
    const BOOL bFound = finder.FindFile(m_strLogFile);
    finder.Close();
    if (!bFound) return;

    // The log is only read, but it is opened for writing as well: a file that cannot be
    // written (read-only) is left exactly as it is, like one that cannot be read, and
    // nothing is reported. The appender then loses its lines as well.
    CFileException openError(CFileException::none, -1, NULL);
    CFile log;
    if (!log.Open(m_strLogFile, CFile::modeReadWrite, &openError)) return;

    // Lengths, positions and the limit in bytes are 64-bit. A negative limit is no limit.
    const unsigned long long nLength = log.Seek(0, CFile::end);
    if (m_nLogLimit < 0 || nLength < (static_cast<unsigned long long>(m_nLogLimit) << 10)) {
        log.Close();
        return;
    }

    // The cut is the first line boundary at or after nPercent per cent of the file: the
    // position just after the first line feed at or after the byte before that point, or
    // the end of the file when there is none. The start of the file is a line boundary,
    // so when the share to drop rounds down to no byte at all, nothing is dropped.
    const unsigned long long nShare =
        nLength / 100 * nPercent + nLength % 100 * nPercent / 100;  // no overflow
    unsigned long long nCut = 0;
    if (nShare > 0) {
        nCut = nShare - 1;
        log.Seek(static_cast<long long>(nCut), CFile::begin);
        char block[LOG_SCAN_BLOCK];
        bool bBoundary = false;
        while (!bBoundary && nCut < nLength) {
            const UINT nRead = log.Read(block, LOG_SCAN_BLOCK);
            if (nRead == 0) break;
            for (UINT i = 0; i < nRead && !bBoundary; ++i) {
                ++nCut;
                bBoundary = block[i] == '\n' || nCut == nLength;
            }
        }
    }
    const unsigned long long nKeep = nLength - nCut;

    // A device, a pipe or a log reached through a link cannot be replaced by a new file
    // without breaking what the path names (a rename would put a plain file in place of
    // the device, or of the link): such a log is rewritten in place.
    if (!log.IsPlainFile()) {
        RewriteInPlace(log, nLength, nCut, nKeep);
        return;
    }

    // A new file that cannot be created leaves the log as it was, and nothing is reported.
    CTrimFile trim(strTrim);
    if (!trim.m_file.Open(strTrim, CFile::modeCreate | CFile::modeWrite, &openError)) return;

    WriteNotices(trim.m_file, nLength, nKeep);

    // Only bytes read from the log are written. If the log has become shorter than it was
    // measured (another process cut it), the trim is given up and the log left to that
    // process.
    if (nKeep > 0) {
        log.Seek(static_cast<long long>(nCut), CFile::begin);
        std::vector<char> buffer(nKeep < LOG_COPY_BLOCK ? static_cast<size_t>(nKeep)
                                                        : LOG_COPY_BLOCK);
        for (unsigned long long nLeft = nKeep; nLeft > 0;) {
            const UINT nWant = nLeft < LOG_COPY_BLOCK ? static_cast<UINT>(nLeft) : LOG_COPY_BLOCK;
            const UINT nRead = log.Read(buffer.data(), nWant);
            if (nRead == 0) return;
            trim.m_file.Write(buffer.data(), nRead);
            nLeft -= nRead;
        }
    }

    // Both files are closed before the replace: on Windows a file that is open cannot be
    // replaced. A replace that fails (another process holds the log) leaves the log as it
    // was; the new file is removed and nothing is reported.
    trim.m_file.Close();
    log.Close();
    if (VeskReplaceFile(strTrim, m_strLogFile) != 0) return;
    trim.Commit();
}
