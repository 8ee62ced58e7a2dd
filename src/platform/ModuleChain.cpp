// The module state and the chain of modules registered with it: AfxGetModuleState,
// AfxInitExtensionModule, AfxTermExtensionModule, CDynLinkLibrary, and the string lookup
// that searches the registered modules after the host's own strings.

#include <mutex>

#include "VeskModule.h"
#include "platform/Environment.h"
#include "platform/NoDestructor.h"
#include "platform/Resources.h"

namespace {

// Guards the lists of libraries of every module state; works during load and unload
// whatever the order of the library's statics.
CNoDestructor<std::mutex> g_libraryListLock;

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
    // Plain data, made at the first call: the executable's name until the host sets its own.
    static AFX_MODULE_STATE s_state = {VeskExecutableName(), NULL};
    return &s_state;
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hModule) {
    if (state.bInitialized) return TRUE;
    if (hModule == NULL) return FALSE;
    state.hModule = hModule;
    state.hResource = hModule;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll) {
    AFX_MODULE_STATE* pModuleState = AfxGetModuleState();
    CDynLinkLibrary* pReleased = NULL;
    {
        std::lock_guard<std::mutex> guard(*g_libraryListLock);
        CDynLinkLibrary** ppLink = &pModuleState->m_pFirstLibrary;
        while (*ppLink != NULL) {
            CDynLinkLibrary* pLibrary = *ppLink;
            if (bAll || pLibrary->m_hModule == state.hModule) {
                *ppLink = pLibrary->m_pNextDLL;
                pLibrary->m_pNextDLL = pReleased;
                pLibrary->m_pModuleState = NULL;  // unlinked: the destructor leaves the list
                pReleased = pLibrary;
            } else {
                ppLink = &pLibrary->m_pNextDLL;
            }
        }
    }
    while (pReleased != NULL) {
        CDynLinkLibrary* pNext = pReleased->m_pNextDLL;
        delete pReleased;
        pReleased = pNext;
    }
}

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule),
      m_hResource(state.hResource),
      m_bSystem(bSystem),
      m_pNextDLL(NULL),
      m_pModuleState(AfxGetModuleState()) {
    std::lock_guard<std::mutex> guard(*g_libraryListLock);
    m_pNextDLL = m_pModuleState->m_pFirstLibrary;
    m_pModuleState->m_pFirstLibrary = this;
}

CDynLinkLibrary::~CDynLinkLibrary() {
    std::lock_guard<std::mutex> guard(*g_libraryListLock);
    if (m_pModuleState == NULL) return;
    for (CDynLinkLibrary** ppLink = &m_pModuleState->m_pFirstLibrary; *ppLink != NULL;
         ppLink = &(*ppLink)->m_pNextDLL) {
        if (*ppLink == this) {
            *ppLink = m_pNextDLL;
            break;
        }
    }
    m_pModuleState = NULL;
}

bool VeskFindModuleString(UINT nID, CString& strText) {
    std::lock_guard<std::mutex> guard(*g_libraryListLock);
    for (const CDynLinkLibrary* pLibrary = AfxGetModuleState()->m_pFirstLibrary; pLibrary != NULL;
         pLibrary = pLibrary->m_pNextDLL) {
        if (pLibrary->m_hResource != NULL &&
            VeskLoadModuleString(pLibrary->m_hResource, nID, strText))
            return true;
    }
    return false;
}
