// CException and CFileException: heap-allocated failure objects raised by pointer.

#include "platform/File.h"

CException::~CException() {}

// Valid only for objects made with new; the virtual destructor also frees a derived class's
// members.
void CException::Delete() { delete this; }

CFileException::CFileException(int cause, long lOsError, const wchar_t* pszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(pszFileName) {}

// Replaces all three fields, so one object can serve repeated tries.
void CFileException::SetOsError(long lOsError, const wchar_t* pszFileName) {
    m_cause = OsErrorToCause(lOsError);
    m_lOsError = lOsError;
    m_strFileName = pszFileName;
}

// The catcher owns the object and must call Delete.
void CFileException::ThrowOsError(long lOsError, const wchar_t* pszFileName) {
    throw new CFileException(OsErrorToCause(lOsError), lOsError, pszFileName);
}
