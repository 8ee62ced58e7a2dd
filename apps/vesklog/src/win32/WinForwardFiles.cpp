// The files of --forward on Windows: the state file read whole, replaced by a renamed file
// that was flushed first (MoveFileExW with write-through), the lock beside it (a file held
// without sharing, removed when it is closed); and whether a name is a stream.

#include <string>

#include "ForwardState.h"
#include "TextDecoder.h"
#include "WinSystemMessage.h"
#include "platform/win32/WinApi.h"

// Stores the state so that its name leads to a complete file: new contents go to a ".new" file,
// are flushed, and only then take the name over. Reading and replacing do not look at the lock, so
// a caller has to hold it around both. The lock is nothing but an open handle, which ends with the
// process at the latest. Paths arrive as UTF-8 and are widened for each system call, while error
// texts keep the UTF-8 form.
bool VeskReadStateFile(const std::string& strPath, std::string& bytes, bool& bMissing,
                       std::string& strError) {
    bMissing = false;
    const HANDLE hFile = CreateFileW(VeskUtf8ToWide(strPath).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        // A missing directory counts as a missing state too.
        bMissing = dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
        strError = VeskSystemMessage(dwError);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        DWORD dwRead = 0;
        if (!ReadFile(hFile, buffer, sizeof(buffer), &dwRead, NULL)) {
            strError = VeskSystemMessage(GetLastError());
            CloseHandle(hFile);
            return false;
        }
        // A successful read of 0 bytes is the end of the file.
        if (dwRead == 0) break;
        bytes.append(buffer, dwRead);
        if (bytes.size() > (64u << 20)) {
            CloseHandle(hFile);
            strError = "too large for a state file";
            return false;
        }
    }
    CloseHandle(hFile);
    return true;
}

bool VeskReplaceStateFile(const std::string& strPath, const std::string& bytes,
                          std::string& strError) {
    const std::wstring strWide = VeskUtf8ToWide(strPath);
    const std::wstring strTemp = strWide + L".new";
    // CREATE_ALWAYS empties a ".new" file left by an interrupted run, and share mode 0 keeps
    // others out while it is written.
    const HANDLE hFile = CreateFileW(strTemp.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        strError = strPath + ".new: " + VeskSystemMessage(GetLastError());
        return false;
    }
    DWORD dwWritten = 0;
    // The order of the conditions matters: the flush runs only after a complete write, and the
    // rename below only after the flush.
    const bool bWritten =
        WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, NULL) &&
        dwWritten == bytes.size() && FlushFileBuffers(hFile);
    // Taken before CloseHandle, which may change the last error.
    if (!bWritten) strError = strPath + ".new: " + VeskSystemMessage(GetLastError());
    CloseHandle(hFile);
    if (!bWritten) {
        // Possible only after the close above, since the handle shares nothing, not even deletion.
        DeleteFileW(strTemp.c_str());
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move would fail from the second save on, when the
    // state file already exists.
    if (!MoveFileExW(strTemp.c_str(), strWide.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        strError = strPath + ": " + VeskSystemMessage(GetLastError());
        DeleteFileW(strTemp.c_str());
        return false;
    }
    return true;
}

// Share mode 0 is the lock: while this handle is open, another open of the file fails with a
// sharing violation. OPEN_ALWAYS takes a file that is already there, so a leftover one does not
// block a new start.
bool VeskLockStateFile(const std::string& strPath, intptr_t& hLock, std::string& strError) {
    const HANDLE hFile =
        CreateFileW(VeskUtf8ToWide(strPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        strError = dwError == ERROR_SHARING_VIOLATION
                       ? "in use by another vesklog --forward (" + strPath + " is held)"
                       : strPath + ": " + VeskSystemMessage(dwError);
        return false;
    }
    hLock = reinterpret_cast<intptr_t>(hFile);
    return true;
}

// Closing the handle both frees the name and deletes the file.
void VeskUnlockStateFile(intptr_t hLock) { CloseHandle(reinterpret_cast<HANDLE>(hLock)); }

bool VeskIsStreamName(const std::string& strPath) {
    // Without opening it: opening a pipe would connect to it. Pipes and devices have names
    // of the device namespace (\\.\pipe\NAME, \\.\COM1), or are the console or NUL.
    if (strPath.compare(0, 4, "\\\\.\\") == 0 || strPath.compare(0, 4, "//./") == 0) return true;
    const std::wstring strWide = VeskUtf8ToWide(strPath);
    // Compared as a whole name and without regard to case: "nul" is a device here, "nul.log" is
    // not.
    for (const wchar_t* pszDevice : {L"CON", L"CONIN$", L"NUL"})
        if (_wcsicmp(strWide.c_str(), pszDevice) == 0) return true;
    return false;
}
