// The library as an extension module of its host, in a host that is linked with it (so
// the module was loaded, and its entry routine run, before the test started): the module
// record, VeskLibInit and its registrations, the string lookup through the module chain,
// the entry routine's reasons and results, and thread notices.

#include <thread>
#include <vector>

#include "LogFileExt.h"
#include "module/VeskLibResource.h"
#include "platform/hooks/TestHooks.h"
#include "support/VeskTest.h"

namespace {

// The loader's reasons.
const unsigned long REASON_PROCESS_DETACH = 0;
const unsigned long REASON_PROCESS_ATTACH = 1;
const unsigned long REASON_THREAD_ATTACH = 2;
const unsigned long REASON_THREAD_DETACH = 3;

const wchar_t LIBRARY_TEXT[] = L"VeskLib logging library";

// The libraries registered with the current module state, newest first.
std::vector<const CDynLinkLibrary*> Libraries() {
    std::vector<const CDynLinkLibrary*> libraries;
    for (const CDynLinkLibrary* p = AfxGetModuleState()->m_pFirstLibrary; p != NULL;
         p = p->m_pNextDLL)
        libraries.push_back(p);
    return libraries;
}

// A handle standing for a module of the host's own.
HINSTANCE HostModuleHandle() {
    static char s_cModule;
    return reinterpret_cast<HINSTANCE>(&s_cModule);
}

}  // namespace

class ModuleTest : public VeskTest {};

TEST_F(ModuleTest, LoadedModuleHasItsRecordAndNoRegistration) {
    const AFX_EXTENSION_MODULE* pModule = VeskTestExtensionModule();
    EXPECT_TRUE(pModule->bInitialized);
    EXPECT_NE(pModule->hModule, nullptr);
    EXPECT_EQ(pModule->hResource, pModule->hModule);
    // Loading registers nothing: only VeskLibInit does.
    EXPECT_EQ(VeskTestModuleRegistrations(), 0);
    EXPECT_TRUE(Libraries().empty());
}

TEST_F(ModuleTest, EachVeskLibInitReturnsOneAndAddsOneRegistration) {
    EXPECT_EQ(VeskLibInit(), 1);
    EXPECT_EQ(VeskTestModuleRegistrations(), 1);
    EXPECT_EQ(VeskLibInit(), 1);
    EXPECT_EQ(VeskTestModuleRegistrations(), 2);

    const std::vector<const CDynLinkLibrary*> libraries = Libraries();
    ASSERT_EQ(libraries.size(), 2u);
    for (const CDynLinkLibrary* pLibrary : libraries) {
        EXPECT_EQ(pLibrary->m_hModule, VeskTestExtensionModule()->hModule);
        EXPECT_EQ(pLibrary->m_hResource, VeskTestExtensionModule()->hResource);
        EXPECT_FALSE(pLibrary->m_bSystem);
        EXPECT_EQ(pLibrary->m_pModuleState, AfxGetModuleState());
    }
    EXPECT_NE(libraries[0], libraries[1]);
}

TEST_F(ModuleTest, LibraryStringIsFoundOnlyOnceVeskLibInitHasRun) {
    CString strText(L"as it was");
    EXPECT_FALSE(strText.LoadString(IDS_VESKLIB_LIBRARY));
    EXPECT_EQ(strText, L"as it was");

    ASSERT_EQ(VeskLibInit(), 1);
    EXPECT_TRUE(strText.LoadString(IDS_VESKLIB_LIBRARY));
    EXPECT_EQ(strText, LIBRARY_TEXT);

    // The host's own strings are searched first and still found.
    EXPECT_TRUE(strText.LoadString(IDS_TEST_PLAIN));
    EXPECT_EQ(strText, L"Plain resource text");
    // A resource logging call reads the module's string too.
    CLogFile logger;
    logger.UpdateLogFile(CString());
    const CString line = logger.LogInfo(static_cast<UINT>(IDS_VESKLIB_LIBRARY));
    EXPECT_NE(wcsstr(line, L"\tINFO\tVeskLib logging library\r\n"), nullptr);
}

TEST_F(ModuleTest, HostStringTableComesBeforeTheModules) {
    ASSERT_EQ(VeskLibInit(), 1);
    static const VESK_STRING_RESOURCE s_aHost[] = {{IDS_VESKLIB_LIBRARY, L"the host's own"}};
    VeskRegisterStringTable(s_aHost, 1);
    CString strText;
    EXPECT_TRUE(strText.LoadString(IDS_VESKLIB_LIBRARY));
    EXPECT_EQ(strText, L"the host's own");
}

// The entry routine as the loader calls it, with this module registered twice and a
// module of the host once.
TEST_F(ModuleTest, EntryRoutineReasonsAndResults) {
    struct Case {
        const char* pszName;
        unsigned long nReason;
        int nResult;
        int nOwnRegistrationsAfter;
    };
    const Case cases[] = {
        {"thread attach", REASON_THREAD_ATTACH, 1, 2},
        {"thread detach", REASON_THREAD_DETACH, 1, 2},
        {"process detach", REASON_PROCESS_DETACH, 1, 0},
    };
    const HINSTANCE hLibrary = VeskTestExtensionModule()->hModule;
    for (const Case& c : cases) {
        AFX_EXTENSION_MODULE host = {FALSE, NULL, NULL};
        ASSERT_TRUE(AfxInitExtensionModule(host, HostModuleHandle()));
        CDynLinkLibrary* pHost = new CDynLinkLibrary(host);
        VeskLibInit();
        VeskLibInit();
        const AFX_EXTENSION_MODULE before = *VeskTestExtensionModule();

        EXPECT_EQ(VeskTestCallModuleEntry(hLibrary, c.nReason), c.nResult) << c.pszName;
        EXPECT_EQ(VeskTestModuleRegistrations(), c.nOwnRegistrationsAfter) << c.pszName;
        // Only this module's registrations are released, never the host's.
        const std::vector<const CDynLinkLibrary*> libraries = Libraries();
        EXPECT_EQ(libraries.size(), static_cast<size_t>(c.nOwnRegistrationsAfter) + 1) << c.pszName;
        EXPECT_EQ(libraries.back(), pHost) << c.pszName;
        EXPECT_EQ(VeskTestExtensionModule()->bInitialized, before.bInitialized) << c.pszName;
        EXPECT_EQ(VeskTestExtensionModule()->hModule, before.hModule) << c.pszName;

        AfxTermExtensionModule(host, FALSE);
        AfxTermExtensionModule(*VeskTestExtensionModule());
        EXPECT_TRUE(Libraries().empty()) << c.pszName;
    }
}

// The attach: its result is AfxInitExtensionModule's. The record is emptied first, as it
// is when the module is loaded.
TEST_F(ModuleTest, ProcessAttachFillsTheRecordOrFails) {
    AFX_EXTENSION_MODULE& record = *VeskTestExtensionModule();
    const HINSTANCE hLibrary = record.hModule;
    record = AFX_EXTENSION_MODULE{FALSE, NULL, NULL};

    EXPECT_EQ(VeskTestCallModuleEntry(NULL, REASON_PROCESS_ATTACH), 0);
    EXPECT_FALSE(record.bInitialized);
    EXPECT_EQ(record.hModule, nullptr);

    EXPECT_EQ(VeskTestCallModuleEntry(hLibrary, REASON_PROCESS_ATTACH), 1);
    EXPECT_TRUE(record.bInitialized);
    EXPECT_EQ(record.hModule, hLibrary);
    EXPECT_EQ(record.hResource, hLibrary);
    // The attach registers nothing.
    EXPECT_EQ(VeskTestModuleRegistrations(), 0);
}

TEST_F(ModuleTest, ExtensionModuleServices) {
    AFX_EXTENSION_MODULE host = {FALSE, NULL, NULL};
    EXPECT_FALSE(AfxInitExtensionModule(host, NULL));
    EXPECT_FALSE(host.bInitialized);
    EXPECT_TRUE(AfxInitExtensionModule(host, HostModuleHandle()));
    EXPECT_TRUE(host.bInitialized);
    EXPECT_EQ(host.hModule, HostModuleHandle());
    EXPECT_EQ(host.hResource, HostModuleHandle());
    // A filled record stays as it is.
    EXPECT_TRUE(AfxInitExtensionModule(host, NULL));
    EXPECT_EQ(host.hModule, HostModuleHandle());

    // Newest first; a registration deleted by hand leaves the list.
    CDynLinkLibrary* pFirst = new CDynLinkLibrary(host);
    VeskLibInit();
    CDynLinkLibrary* pThird = new CDynLinkLibrary(host, TRUE);
    std::vector<const CDynLinkLibrary*> libraries = Libraries();
    ASSERT_EQ(libraries.size(), 3u);
    EXPECT_EQ(libraries[0], pThird);
    EXPECT_TRUE(pThird->m_bSystem);
    EXPECT_EQ(libraries[2], pFirst);
    delete pFirst;
    libraries = Libraries();
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_EQ(libraries[0], pThird);

    // With bAll every registration goes, this module's too.
    AfxTermExtensionModule(host, TRUE);
    EXPECT_TRUE(Libraries().empty());
}

// Threads that start and end in the host leave the module as it was, and logging on them
// works as on any thread.
TEST_F(ModuleTest, ThreadsStartingAndEndingCauseNoAction) {
    ASSERT_EQ(VeskLibInit(), 1);
    const AFX_EXTENSION_MODULE before = *VeskTestExtensionModule();
    const std::vector<const CDynLinkLibrary*> librariesBefore = Libraries();

    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&logger, i] { logger.LogError(L"thread %d", i); });
    threads.emplace_back([] {});
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(VeskTestExtensionModule()->bInitialized, before.bInitialized);
    EXPECT_EQ(VeskTestExtensionModule()->hModule, before.hModule);
    EXPECT_EQ(VeskTestExtensionModule()->hResource, before.hResource);
    EXPECT_EQ(Libraries(), librariesBefore);
    EXPECT_EQ(TestReadFile(strLog).find("thread") != std::string::npos, true);
    CString strText;
    EXPECT_TRUE(strText.LoadString(IDS_VESKLIB_LIBRARY));
}

// Component names and the log file path are the statics the module constructs at load:
// both start empty and work as strings.
TEST_F(ModuleTest, StaticsConstructedAtLoadStartEmpty) {
    EXPECT_TRUE(TestSharedState::LogFile().IsEmpty());  // no logger yet: no default path either
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(TestComponentState::Name(i), L"") << i;
    CLogFileExt logger(L"Pump", 7, L"Hydraulics");
    EXPECT_EQ(TestComponentState::Name(7), L"Hydraulics");
    EXPECT_FALSE(TestSharedState::LogFile().IsEmpty());
}
