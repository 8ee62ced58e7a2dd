// Looks at a log on Windows: a handle opened with full sharing for the moment of one look
// and closed again, so that a writer, which opens the log exclusively, finds it free
// between looks.

#include "LogFileView.h"
#include "TextDecoder.h"
#include "WinSystemMessage.h"
#include "platform/win32/WinApi.h"

// Gives a log's identity, size, time and bytes through a handle that lives only from BeginLook to
// EndLook. ReadAt and Length work on that handle, so they are valid only after BeginLook returned
// LOOK_OPEN. They keep describing the file that was opened, even if its name passes to another
// file during the look. Each look opens the name afresh, and the identity it reports lets a caller
// notice such a change between looks.
CLogFileView::CLogFileView(const std::string& strPath) : m_strPath(strPath), m_hFile(-1) {}

CLogFileView::~CLogFileView() { EndLook(true); }

// A look still open has to be ended first, since m_hFile is overwritten. It is set only on
// LOOK_OPEN; the other results leave nothing to close.
int CLogFileView::BeginLook(VESKLOG_FILE_LOOK& look, std::string& strError) {
    const std::wstring strPath = VeskUtf8ToWide(m_strPath);
    const HANDLE hFile = CreateFileW(strPath.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND) return LOOK_MISSING;
        // Busy is kept apart from failed because it passes: a writer holds the log at this moment.
        if (dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION) return LOOK_BUSY;
        // A directory cannot be opened as a file: said as what it is, not as a lack of access.
        const DWORD dwAttributes = GetFileAttributesW(strPath.c_str());
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            strError = "is a directory";
            return LOOK_FAILED;
        }
        strError = VeskSystemMessage(dwError);
        return LOOK_FAILED;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(hFile, &info)) {
        strError = VeskSystemMessage(GetLastError());
        CloseHandle(hFile);
        return LOOK_FAILED;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        strError = "is a directory";
        CloseHandle(hFile);
        return LOOK_FAILED;
    }
    m_hFile = reinterpret_cast<intptr_t>(hFile);
    look.id.nVolume = info.dwVolumeSerialNumber;
    look.id.nIndex =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    look.nSize = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // FILETIME counts 100 ns from 1601-01-01.
    const unsigned long long nWritten =
        (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    // Whole seconds since 1970: 116444736000000000 / 10000000 is 11644473600, which gives 0.
    look.tModified = static_cast<long long>(nWritten / 10000000ull) - 11644473600ll;
    look.bNameMoved = false;
    return LOOK_OPEN;
}

// Reaching the end of the file is not a failure: asking for 100 bytes where 40 are left returns
// true with 40 in out. False comes with out empty.
bool CLogFileView::ReadAt(unsigned long long nOffset, size_t nCount, std::string& out) {
    out.resize(nCount);
    size_t nDone = 0;
    const HANDLE hFile = reinterpret_cast<HANDLE>(m_hFile);
    while (nDone < nCount) {
        // The position travels with each call, split into two halves: 4294967301 becomes
        // OffsetHigh 1 and Offset 5.
        OVERLAPPED at = {};
        const unsigned long long nAt = nOffset + nDone;
        at.Offset = static_cast<DWORD>(nAt);
        at.OffsetHigh = static_cast<DWORD>(nAt >> 32);
        const size_t nLeft = nCount - nDone;
        // ReadFile counts in 32 bits, so larger requests go in pieces of at most 1 GiB.
        const DWORD dwWant = nLeft > (1u << 30) ? (1u << 30) : static_cast<DWORD>(nLeft);
        DWORD dwRead = 0;
        if (!ReadFile(hFile, &out[nDone], dwWant, &dwRead, &at)) {
            // With a position given, a read that starts at or past the end fails with this error
            // instead of returning 0 bytes.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            out.clear();
            return false;
        }
        if (dwRead == 0) break;
        nDone += dwRead;
    }
    out.resize(nDone);
    return true;
}

bool CLogFileView::Length(unsigned long long& nSize) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(m_hFile), &size)) return false;
    nSize = static_cast<unsigned long long>(size.QuadPart);
    return true;
}

void CLogFileView::EndLook(bool) {
    // Makes a second call harmless, as when the destructor follows a look that was already ended.
    if (m_hFile != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_hFile));
        m_hFile = -1;
    }
}
