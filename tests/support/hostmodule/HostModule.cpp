// A module of a host, built against the shipped library (see HostModule.h).

#include "support/hostmodule/HostModule.h"

#include <cwchar>

#include "VeskLib.h"

namespace {

// Copies strText into pszOut (cchOut characters with the terminator, cut when longer) and
// returns its length.
int CopyOut(const CString& strText, wchar_t* pszOut, int cchOut) {
    if (pszOut != NULL && cchOut > 0) {
        const int nCopy = strText.GetLength() < cchOut ? strText.GetLength() : cchOut - 1;
        wmemcpy(pszOut, strText, static_cast<size_t>(nCopy));
        pszOut[nCopy] = 0;
    }
    return strText.GetLength();
}

}  // namespace

int HostModuleRegistrations(HINSTANCE hModule) {
    AFX_MODULE_STATE* pState = AfxGetModuleState();
    int nCount = 0;
    for (const CDynLinkLibrary* pLibrary = pState->m_pFirstLibrary; pLibrary != NULL;
         pLibrary = pLibrary->m_pNextDLL) {
        if (hModule != NULL && pLibrary->m_hModule == hModule && pLibrary->m_hResource == hModule &&
            !pLibrary->m_bSystem && pLibrary->m_pModuleState == pState)
            ++nCount;
    }
    return nCount;
}

int HostModuleLogLine(const wchar_t* pszLogFile, const wchar_t* pszText, wchar_t* pszLine,
                      int cchLine) {
    CLogFile logger(L"Host");
    if (pszLogFile != NULL) logger.UpdateLogFile(pszLogFile);
    return CopyOut(logger.LogInfo(L"%s", pszText ? pszText : L""), pszLine, cchLine);
}

int HostModuleLoadString(UINT nID, wchar_t* pszText, int cchText) {
    CString strText;
    if (!strText.LoadString(nID)) return -1;
    return CopyOut(strText, pszText, cchText);
}
