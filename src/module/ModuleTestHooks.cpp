// Hooks for the library's own tests of the module (see TestSeams.h). Exported by plain
// names, so that a test host that loads the library at run time finds them.

#include <cwchar>

#include "LogFile.h"
#include "module/VeskLibModule.h"
#include "platform/TestSeams.h"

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

const AFX_EXTENSION_MODULE* VeskTestExtensionModule() { return &g_ExtensionModule; }

int VeskTestModuleRegistrations() {
    int nCount = 0;
    for (const CDynLinkLibrary* pLibrary = AfxGetModuleState()->m_pFirstLibrary; pLibrary != NULL;
         pLibrary = pLibrary->m_pNextDLL) {
        if (g_ExtensionModule.hModule != NULL && pLibrary->m_hModule == g_ExtensionModule.hModule)
            ++nCount;
    }
    return nCount;
}

int VeskTestCallModuleEntry(HINSTANCE hInstance, unsigned long dwReason) {
    return DllMain(hInstance, static_cast<DWORD>(dwReason), NULL);
}

int VeskTestLogLine(const wchar_t* pszLogFile, const wchar_t* pszText, wchar_t* pszLine,
                    int cchLine) {
    CLogFile logger(L"Host");
    if (pszLogFile != NULL) logger.UpdateLogFile(pszLogFile);
    return CopyOut(logger.LogInfo(L"%s", pszText ? pszText : L""), pszLine, cchLine);
}

int VeskTestLoadString(UINT nID, wchar_t* pszText, int cchText) {
    CString strText;
    if (!strText.LoadString(nID)) return -1;
    return CopyOut(strText, pszText, cchText);
}
