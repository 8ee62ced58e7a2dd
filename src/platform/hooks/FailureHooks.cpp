// The test build keeps the last file failure message the appender built and counts them
// (see Hooks.h and TestHooks.h).

#include <mutex>

#include "VeskString.h"
#include "platform/NoDestructor.h"
#include "platform/hooks/TestHooks.h"

namespace {

// Made at the first use and never destroyed, so that a failure noted from a host's exit
// code, after the library's statics are gone, still finds it.
struct CFailureRecord {
    std::mutex lock;
    CString strLast;
    int nCount = 0;
};

CFailureRecord& Record() {
    static CNoDestructor<CFailureRecord> s_record;
    return *s_record;
}

}  // namespace

void VeskNoteFileFailure(const wchar_t* pszMessage) {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strLast = pszMessage;
    ++record.nCount;
}

const wchar_t* VeskTestLastFileFailure() {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.strLast;
}

int VeskTestFileFailureCount() {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.nCount;
}

void VeskTestResetFileFailure() {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strLast.Empty();
    record.nCount = 0;
}
