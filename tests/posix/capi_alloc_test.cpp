// The C interface when memory runs out: every allocation of a call is failed in turn, with
// the program's own operator new (which the library's allocations reach natively), and
// each failure gives VESKLOG_E_MEMORY instead of an exception crossing the boundary. After
// each, the counts, the settings and the flags are as they were, neither lock is held, and
// the next call works; the ASan build also finds any leak.

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "VeskLibC.h"
#include "support/VeskTest.h"
#include "support/posix/FailingAllocator.h"

namespace {

// What must hold after a failed call: the same counts, settings and flags.
struct Snapshot {
    int nAttached;
    int nAttachedExt;
    std::wstring strLogFile;
    int anSettings[4];
    bool abFlags[100];

    static Snapshot Take(HVESKLOG hLog) {
        Snapshot s;
        s.nAttached = TestSharedState::Attached();
        s.nAttachedExt = TestComponentState::AttachedExt();
        wchar_t szPath[1024];
        VeskLogGetAttributesW(hLog, szPath, 1024, &s.anSettings[0], &s.anSettings[1],
                              &s.anSettings[2], &s.anSettings[3]);
        s.strLogFile = szPath;
        for (int i = 0; i < 100; ++i) s.abFlags[i] = TestComponentState::Flag(i);
        return s;
    }
    bool operator==(const Snapshot& o) const {
        if (nAttached != o.nAttached || nAttachedExt != o.nAttachedExt ||
            strLogFile != o.strLogFile)
            return false;
        for (int i = 0; i < 4; ++i)
            if (anSettings[i] != o.anSettings[i]) return false;
        for (int i = 0; i < 100; ++i)
            if (abFlags[i] != o.abFlags[i]) return false;
        return true;
    }
};

int FormatW(HVESKLOG hLog, wchar_t* pszLine, int cchLine, const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int n = VeskLogFormatVW(hLog, VESKLOG_WARNING, pszFormat, args, pszLine, cchLine);
    va_end(args);
    return n;
}

}  // namespace

class CApiAllocTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        ASSERT_EQ(VeskLogCreateW(0, L"Base", &m_hPlain), VESKLOG_OK);
        ASSERT_EQ(VeskLogCreateComponentW(0, L"Axis", 3, L"Motor", &m_hComp), VESKLOG_OK);
        m_strLog = Path(L"alloc.log");
        ASSERT_EQ(VeskLogSetFileW(m_hPlain, m_strLog.c_str()), VESKLOG_OK);
        VeskLogSwitchComponents(1);
        ASSERT_EQ(VeskLogSetFilterW(m_hComp, L"-0-99,2-5"), VESKLOG_OK);
    }
    void TearDown() override {
        TestAllocator::Disarm();
        VeskLogDestroy(m_hComp);
        VeskLogDestroy(m_hPlain);
        VeskTest::TearDown();
    }

    // Fails allocation 1, 2, ... of call until it completes; returns how many failed.
    int FailEachAllocation(const char* pszWhat, const std::function<int()>& call,
                           const std::function<void(int)>& undo = nullptr) {
        SCOPED_TRACE(pszWhat);
        for (long n = 1; n < 1000; ++n) {
            const Snapshot before = Snapshot::Take(m_hPlain);
            TestAllocator::Arm(n);
            const int nResult = call();
            TestAllocator::Disarm();
            if (nResult != VESKLOG_E_MEMORY) {
                EXPECT_GE(nResult, 0);
                if (undo) undo(nResult);
                return static_cast<int>(n - 1);
            }
            EXPECT_TRUE(Snapshot::Take(m_hPlain) == before) << "failure at allocation " << n;
            EXPECT_TRUE(TestAllocator::IsFree(TestSharedState::Lock()))
                << "failure at allocation " << n;
            EXPECT_TRUE(TestAllocator::IsFree(TestComponentState::ComponentLock()))
                << "failure at allocation " << n;
        }
        ADD_FAILURE() << "the call never completed";
        return 0;
    }

    HVESKLOG m_hPlain = NULL;
    HVESKLOG m_hComp = NULL;
    std::wstring m_strLog;
};

TEST_F(CApiAllocTest, EveryFailedAllocationGivesTheMemoryResult) {
    HVESKLOG hNew = NULL;
    auto destroyNew = [&](int) {
        EXPECT_NE(hNew, nullptr);
        VeskLogDestroy(hNew);
        hNew = NULL;
    };
    wchar_t szLine[256];
    char szLine8[256];
    const std::string strLog8 = TestUtf8(m_strLog);
    const struct {
        const char* pszName;
        std::function<int()> call;
        std::function<void(int)> undo;
    } cases[] = {
        {"CreateW", [&] { return VeskLogCreateW(0, L"New", &hNew); }, destroyNew},
        {"CreateComponentU8",
         [&] { return VeskLogCreateComponentU8(0, "Neu", 4, "M\xC3\xB6", &hNew); }, destroyNew},
        {"MessageW", [&] { return VeskLogMessageW(m_hPlain, 2, L"message", szLine, 256); },
         nullptr},
        {"MessageU8",
         [&] { return VeskLogMessageU8(m_hPlain, 2, "Nachricht \xE2\x82\xAC", szLine8, 256); },
         nullptr},
        {"FormatVW", [&] { return FormatW(m_hPlain, szLine, 256, L"%d %hs", 7, "narrow"); },
         nullptr},
        {"ComponentMessageW",
         [&] { return VeskLogComponentMessageW(m_hComp, 4, 1, L"m", szLine, 256); }, nullptr},
        {"MessageW through a component logger",
         [&] { return VeskLogMessageW(m_hComp, 1, L"m", szLine, 256); }, nullptr},
        {"EntryU8", [&] { return VeskLogEntryU8(m_hComp, "Run"); }, nullptr},
        {"ComponentExitW", [&] { return VeskLogComponentExitW(m_hComp, 5, L"Run"); }, nullptr},
        {"SetFilterW", [&] { return VeskLogSetFilterW(m_hComp, L"1,4-6,-9,-2"); }, nullptr},
        {"SetFileU8", [&] { return VeskLogSetFileU8(m_hPlain, strLog8.c_str()); }, nullptr},
        {"GetFileU8", [&] { return VeskLogGetFileU8(m_hPlain, szLine8, 256); }, nullptr},
        {"SetAttributesW",
         [&] { return VeskLogSetAttributesW(m_hPlain, m_strLog.c_str(), 0, 4, 1024, 25); },
         nullptr},
        {"GetAttributesW",
         [&] { return VeskLogGetAttributesW(m_hPlain, szLine, 256, NULL, NULL, NULL, NULL); },
         nullptr},
    };
    for (const auto& c : cases) {
        // Every one of these calls allocates, so each meets at least one failure.
        EXPECT_GT(FailEachAllocation(c.pszName, c.call, c.undo), 0) << c.pszName;
    }
    // The buffers hold a terminated text after a failure, too.
    TestAllocator::Arm(1);
    szLine[0] = L'x';
    EXPECT_EQ(VeskLogMessageW(m_hPlain, 2, L"message", szLine, 256), VESKLOG_E_MEMORY);
    TestAllocator::Disarm();
    EXPECT_EQ(szLine[0], L'\0');
}
