// ForwardState.h: the state file of --forward --state FILE: where forwarding stands in each
// log, so that a vesklog stopped or killed and started again goes on after the last record
// it delivered.
//
// For each log (by its name as given) the file holds the place after the last record
// delivered as a reader's mark (LogReader.h: the file's identity, the position, the bytes
// before it, by which the place is found again after the log was trimmed), the time of that
// record as the log shows it (for the message of a gap), and the count of records
// forwarded. It is JSON, written whole each time: to a file beside it, flushed to the disk,
// then renamed over it, so that it is always either the old or the new state, also after a
// crash. While a vesklog uses it, the file "FILE.lock" beside it is held, so that a second
// one refuses to start with the same state.
#pragma once

#include <map>
#include <string>

#include "LogReader.h"

struct VESKLOG_LOG_STATE {
    VESKLOG_READ_MARK mark;
    std::string strLastTime;  // of the last record delivered, as the log shows it
    unsigned long long nForwarded = 0;
};

class CForwardState {
public:
    CForwardState();
    ~CForwardState();
    CForwardState(const CForwardState&) = delete;
    CForwardState& operator=(const CForwardState&) = delete;

    // Takes the lock and reads the file; a file that does not exist yet is an empty
    // state. False with a message when another vesklog holds it, or the file cannot be
    // read or holds no state.
    bool Open(const std::string& strPath, std::string& strError);
    // The state of the log named strLog; false when there is none.
    bool Find(const std::string& strLog, VESKLOG_LOG_STATE& state) const;
    void Set(const std::string& strLog, const VESKLOG_LOG_STATE& state);
    // Writes the state (see above). False with the system's reason.
    bool Save(std::string& strError);

    // The state as the file holds it, and back (false for text that is no state).
    std::string Text() const;
    bool Parse(const std::string& strText, std::string& strError);

private:
    std::string m_strPath;
    std::map<std::string, VESKLOG_LOG_STATE> m_logs;
    intptr_t m_hLock;
};

// The platform's part (posix/ and win32/ ForwardFiles.cpp): the whole content of a file (false when it does
// not exist: bMissing, or cannot be read), a file replaced by new content in the way
// described above, and the lock beside the state.
bool VeskReadStateFile(const std::string& strPath, std::string& bytes, bool& bMissing,
                       std::string& strError);
bool VeskReplaceStateFile(const std::string& strPath, const std::string& bytes,
                          std::string& strError);
// Holds the lock file strPath; false with a message when another process holds it.
bool VeskLockStateFile(const std::string& strPath, intptr_t& hLock, std::string& strError);
void VeskUnlockStateFile(intptr_t hLock);
// True when strPath names a stream (a FIFO, a pipe, a device) rather than a file or
// nothing yet; the name is not opened.
bool VeskIsStreamName(const std::string& strPath);
