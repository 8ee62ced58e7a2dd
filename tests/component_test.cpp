// CLogFileExt: the gate of all 28 logging operations, the prefix from the component name,
// the names table, the life of the shared component state, and concurrent use.

#include <atomic>
#include <climits>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/TestOperations.h"
#include "support/VeskTest.h"

namespace {

// The component state as the shared accessors read it, with the loggers' own component
// and the protected prefix composition, as a host's derived class may call it.
struct ComponentState : TestComponentState {
    static std::vector<std::wstring> Names() {
        std::vector<std::wstring> names;
        for (int i = 0; i < 101; ++i) names.push_back(Name(i));
        return names;
    }

    ComponentState(const wchar_t* pszPrefix, int nComponent, const wchar_t* pszName)
        : TestComponentState(pszPrefix, nComponent, pszName) {}
    int Component() const { return m_nLogComponent; }
    void Compose(bool bValid, const wchar_t* pszName, const wchar_t* pszPrefix) {
        UpdateComponentPrefix(bValid, CString(pszName), CString(pszPrefix));
    }
};

using Operation = TestOperation<CLogFileExt>;

std::wstring PrefixOf(const CLogFile& logger) {
    CString strPrefix;
    logger.GetLogPrefix(strPrefix);
    return TestText(strPrefix);
}

// Runs a function while this thread holds the component lock, as a host's derived class
// may, so that several calls are seen together.
struct LockedRegion {
    template <class F>
    static void Run(F f) {
        CCritical lock(TestComponentState::ComponentLock());
        f();
    }
};

}  // namespace

class ComponentTest : public VeskTest {};

TEST_F(ComponentTest, TwentyEightOperations) {
    const std::vector<Operation> ops = TestComponentOperations();
    int nVirtual = 0;
    for (const Operation& op : ops) nVirtual += op.bVirtual ? 1 : 0;
    EXPECT_EQ(ops.size(), 28u);
    EXPECT_EQ(nVirtual, 14);
}

TEST_F(ComponentTest, SwitchedOffAfterLoadWritesNothing) {
    CLogFileExt logger(L"Pfx", 7, L"Seven");
    const std::wstring strLog = UseLogFile(logger);
    EXPECT_FALSE(ComponentState::SwitchedOn());
    // Whatever the flags say.
    logger.SetLoggingFilter(CString(L"ALL"));
    for (const Operation& op : TestComponentOperations()) {
        SCOPED_TRACE(op.strName);
        EXPECT_EQ(TestText(op.call(logger, 7)), L"");
    }
    EXPECT_EQ(TestReadFile(strLog), "");
}

TEST_F(ComponentTest, ClosedGateNeverReachesTheCoreLogger) {
    // Another thread holds the shared lock that every core logging call takes before it
    // loads a string resource or formats anything. A closed gate must return without
    // reaching it: if one did, this test would block (and fail by its time limit).
    CLogFileExt own7(NULL, 7, NULL);
    CLogFileExt none;
    const bool abNone[100] = {};
    own7.SetLoggingFilter(abNone);  // whatever earlier tests of this process left
    own7.SetLoggingFilter(CString(L"7"));
    std::promise<void> held;
    std::promise<void> done;
    std::future<void> bHeld = held.get_future();
    std::future<void> bDone = done.get_future();
    std::thread holder([&] {
        CCritical lock(TestSharedState::Lock());
        held.set_value();
        bDone.wait();
    });
    bHeld.wait();

    struct Case {
        const char* pszWhy;
        bool bSwitchOn;
        const CLogFileExt* pLogger;
        int nComponent;
    };
    const Case cases[] = {
        {"switch off", false, &own7, 7},
        {"flag off", true, &own7, 8},
        {"no component", true, &none, 100},
        {"negative component", true, &none, -7},
    };
    for (const Case& c : cases) {
        if (c.bSwitchOn)
            CLogFileExt::SwitchExtLoggingOn();
        else
            CLogFileExt::SwitchExtLoggingOff();
        for (const Operation& op : TestComponentOperations()) {
            // own7's virtual forms are open when the switch is on; skip those.
            if (op.bVirtual && c.bSwitchOn && c.pLogger == &own7) continue;
            SCOPED_TRACE(std::string(c.pszWhy) + ": " + op.strName);
            EXPECT_EQ(TestText(op.call(*c.pLogger, c.nComponent)), L"");
        }
    }
    done.set_value();
    holder.join();
}

TEST_F(ComponentTest, OnlyTheEnabledComponentPasses) {
    TestFixClock();
    CLogFileExt logger7(L"Pfx", 7, NULL);
    CLogFileExt logger8(L"Pfx", 8, NULL);
    const std::wstring strLog = UseLogFile(logger7);
    CLogFileExt::SwitchExtLoggingOn();
    logger7.SetLoggingFilter(CString(L"7"));

    struct Case {
        const char* pszWhy;
        const CLogFileExt* pLogger;
        int nComponent;
        bool bVirtualPasses;
        bool bNonVirtualPasses;
    };
    const Case cases[] = {
        {"logger 7, nComponent 7", &logger7, 7, true, true},
        {"logger 8, nComponent 7", &logger8, 7, false, true},
        {"logger 7, nComponent 8", &logger7, 8, true, false},
        {"logger 8, nComponent 8", &logger8, 8, false, false},
    };
    std::wstring strWritten;
    for (const Case& c : cases) {
        for (const Operation& op : TestComponentOperations()) {
            SCOPED_TRACE(std::string(c.pszWhy) + ": " + op.strName);
            const bool bPasses = op.bVirtual ? c.bVirtualPasses : c.bNonVirtualPasses;
            const std::wstring line = TestText(op.call(*c.pLogger, c.nComponent));
            EXPECT_EQ(line, bPasses ? TestOperationLine(op.nLevel, L"[Pfx]") : L"");
            // Past the gate the threshold (4 by default) still decides what is written.
            if (bPasses && op.nLevel <= CLogFile::LOG_FUNCTION) strWritten += line;
        }
    }
    EXPECT_EQ(TestReadFile(strLog), TestUtf8(strWritten));
}

TEST_F(ComponentTest, ComponentsOutsideTheTableNeverPass) {
    TestFixClock();
    CLogFileExt logger;  // no arguments: no prefix, component -1
    CLogFileExt::SwitchExtLoggingOn();
    logger.SetLoggingFilter(CString(L"ALL"));

    // Loggers of these components fail in their virtual forms, and these numbers fail in
    // the non-virtual forms of any logger.
    const int anInvalid[] = {-1, 100, 150, -5, -100, 1000, INT_MIN, INT_MAX};
    for (int n : anInvalid) {
        CLogFileExt own(NULL, n, L"Name");
        for (const Operation& op : TestComponentOperations()) {
            SCOPED_TRACE("component " + std::to_string(n) + ": " + op.strName);
            EXPECT_EQ(TestText(op.call(op.bVirtual ? own : logger, n)), L"");
        }
    }
    // The boundaries pass either way; the logger without a component passes through its
    // non-virtual forms.
    for (int n : {0, 99}) {
        CLogFileExt own(NULL, n, NULL);
        for (const Operation& op : TestComponentOperations()) {
            SCOPED_TRACE("component " + std::to_string(n) + ": " + op.strName);
            EXPECT_EQ(TestText(op.call(op.bVirtual ? own : logger, n)),
                      TestOperationLine(op.nLevel, L""));
        }
    }
    for (const Operation& op : TestComponentOperations()) {
        SCOPED_TRACE(std::string("the default logger: ") + op.strName);
        if (op.bVirtual) {
            EXPECT_EQ(TestText(op.call(logger, 0)), L"");
        }
    }
}

TEST_F(ComponentTest, NonVirtualCallCarriesTheLoggersOwnPrefix) {
    TestFixClock();
    CLogFileExt logger(L"Axis1", 5, L"Motor");
    const std::wstring strLog = UseLogFile(logger);
    CLogFileExt::SwitchExtLoggingOn();
    logger.SetLoggingFilter(CString(L"3"));
    const std::wstring expected = std::wstring(TEST_STAMP) + L"INFO\t[Motor - Axis1] hello 3\r\n";
    EXPECT_EQ(TestText(logger.LogInfo(3, L"hello %d", 3)), expected);
    EXPECT_EQ(TestText(logger.LogInfo(L"hello %d", 3)), L"");  // component 5 is off
    EXPECT_EQ(TestReadFile(strLog), TestUtf8(expected));
}

TEST_F(ComponentTest, AnyNonZeroFlagByteOpensTheGate) {
    TestFixClock();
    CLogFileExt logger(NULL, 7, NULL);
    CLogFileExt::SwitchExtLoggingOn();
    ComponentState::SetFlagByte(7, 2);
    ComponentState::SetFlagByte(9, 0x80);
    EXPECT_EQ(TestText(logger.LogInfo(L"Pressure %d bar", 42)),
              TestOperationLine(CLogFile::LOG_INFO, L""));
    EXPECT_EQ(TestText(logger.LogInfo(9, L"Pressure %d bar", 42)),
              TestOperationLine(CLogFile::LOG_INFO, L""));
    EXPECT_EQ(TestText(logger.LogInfo(8, L"Pressure %d bar", 42)), L"");
}

TEST_F(ComponentTest, SwitchTurnsEveryComponentOnAndOff) {
    CLogFileExt logger(NULL, 4, NULL);
    logger.SetLoggingFilter(CString(L"4"));
    EXPECT_EQ(TestText(logger.LogError(L"x")), L"");
    CLogFileExt::SwitchExtLoggingOn();
    EXPECT_TRUE(ComponentState::SwitchedOn());
    EXPECT_NE(TestText(logger.LogError(L"x")), L"");
    CLogFileExt::SwitchExtLoggingOff();
    EXPECT_FALSE(ComponentState::SwitchedOn());
    EXPECT_EQ(TestText(logger.LogError(L"x")), L"");
    EXPECT_EQ(TestText(logger.LogError(4, L"x")), L"");
    // The flags were kept meanwhile.
    EXPECT_TRUE(ComponentState::Flag(4));
}

TEST_F(ComponentTest, PrefixFromComponentNameAndPrefixText) {
    struct Row {
        int nComponent;
        const wchar_t* pszName;
        const wchar_t* pszPrefix;
        const wchar_t* pszLinePrefix;  // as GetLogPrefix yields it
        bool bStored;                  // the name is stored for the component
    };
    const Row rows[] = {
        {3, L"Motor", L"Axis1", L"[Motor - Axis1]", true},
        {3, L"Motor", L"", L"[Motor]", true},
        {3, L"Motor", NULL, L"[Motor]", true},
        {3, L"", L"Axis1", L"[Axis1]", false},
        {3, NULL, L"Axis1", L"[Axis1]", false},
        {3, L"", L"", L"", false},  // no prefix at all, not "[]"
        {3, NULL, NULL, L"", false},
        {150, L"Motor", L"Axis1", L"[Axis1]", false},
        {100, L"Motor", NULL, L"", false},
        {-1, L"Motor", L"Axis1", L"[Axis1]", false},
        {0, L"Zero", NULL, L"[Zero]", true},
        {99, L"Last", L"P", L"[Last - P]", true},
        {7, L"100%d", L"%s", L"[100%d - %s]", true},  // texts are never formats
    };
    for (int nForm = 0; nForm < 2; ++nForm) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(nForm ? "four arguments" : "three arguments") +
                         ", component " + std::to_string(row.nComponent) + ", name " +
                         (row.pszName ? TestUtf8(row.pszName) : "null") + ", prefix " +
                         (row.pszPrefix ? TestUtf8(row.pszPrefix) : "null"));
            std::vector<std::wstring> names = ComponentState::Names();
            if (nForm == 0) {
                CLogFileExt logger(row.pszPrefix, row.nComponent, row.pszName);
                EXPECT_EQ(PrefixOf(logger), row.pszLinePrefix);
            } else {
                CLogFileExt logger(1, row.pszPrefix, row.nComponent, row.pszName);
                EXPECT_EQ(PrefixOf(logger), row.pszLinePrefix);
            }
            if (row.bStored) names[row.nComponent] = row.pszName;
            EXPECT_EQ(ComponentState::Names(), names);
        }
    }
}

TEST_F(ComponentTest, DerivedCallsOfThePrefixCompositionAreSafe) {
    // A derived class may call UpdateComponentPrefix itself. The names table is only
    // written for a component that lies in it, whatever bValidComponent says.
    const std::vector<std::wstring> names = ComponentState::Names();
    ComponentState outside(NULL, 150, NULL);
    outside.Compose(true, L"Motor", L"Axis1");
    EXPECT_EQ(PrefixOf(outside), L"[Axis1]");
    ComponentState negative(NULL, -3, NULL);
    negative.Compose(true, L"Motor", NULL);
    EXPECT_EQ(PrefixOf(negative), L"");
    // bValidComponent false: the prefix alone, nothing stored.
    ComponentState inside(NULL, 6, NULL);
    inside.Compose(false, L"Motor", L"Axis1");
    EXPECT_EQ(PrefixOf(inside), L"[Axis1]");
    EXPECT_EQ(ComponentState::Names(), names);
}

TEST_F(ComponentTest, LastConstructedNameWins) {
    CLogFileExt alpha(NULL, 4, L"Alpha");
    EXPECT_EQ(ComponentState::Name(4), L"Alpha");
    CLogFileExt beta(L"B", 4, L"Beta");
    EXPECT_EQ(ComponentState::Name(4), L"Beta");
    // Copies, assignments and loggers without a name store nothing.
    CLogFileExt copy(alpha);
    CLogFileExt target(NULL, 4, NULL);
    target = alpha;
    EXPECT_EQ(ComponentState::Name(4), L"Beta");
    EXPECT_EQ(PrefixOf(copy), L"[Alpha]");
    EXPECT_EQ(PrefixOf(target), L"[Alpha]");
    EXPECT_EQ(PrefixOf(beta), L"[Beta - B]");
    // Element 100, and every other component, stays empty.
    for (int i = 0; i < 101; ++i)
        if (i != 4) {
            EXPECT_EQ(ComponentState::Name(i), L"") << "component " << i;
        }
}

TEST_F(ComponentTest, CopyAndAssignmentTakeTheComponent) {
    TestFixClock();
    CLogFileExt::SwitchExtLoggingOn();
    CLogFileExt logger7(L"P7", 7, NULL);
    CLogFileExt logger8(L"P8", 8, NULL);
    logger7.SetLoggingFilter(CString(L"7"));
    CLogFileExt copy(logger7);
    EXPECT_EQ(TestText(copy.LogInfo(L"Pressure %d bar", 42)),
              TestOperationLine(CLogFile::LOG_INFO, L"[P7]"));
    logger8 = logger7;
    EXPECT_EQ(TestText(logger8.LogInfo(L"Pressure %d bar", 42)),
              TestOperationLine(CLogFile::LOG_INFO, L"[P7]"));
    CLogFileExt debugCopy(1, L"D", 8, NULL);
    debugCopy = logger7;  // the debug-output flag goes with the assignment
    DebugOutputCapture capture;
    const std::wstring strLog = UseLogFile(logger7);
    EXPECT_NE(TestText(debugCopy.LogInfo(L"Pressure %d bar", 42)), L"");
    EXPECT_EQ(TestReadFile(strLog), TestUtf8(TestOperationLine(CLogFile::LOG_INFO, L"[P7]")));
    EXPECT_EQ(capture.Text(), L"");
}

TEST_F(ComponentTest, StateOutlivesTheLastComponentLogger) {
    TestFixClock();
    EXPECT_EQ(ComponentState::AttachedExt(), 0);
    {
        CLogFileExt logger(NULL, 7, L"Seven");
        EXPECT_EQ(ComponentState::AttachedExt(), 1);
        {
            // A copy counts, and destroying it leaves the first one working.
            CLogFileExt copy(logger);
            EXPECT_EQ(ComponentState::AttachedExt(), 2);
        }
        EXPECT_EQ(ComponentState::AttachedExt(), 1);
        CLogFileExt::SwitchExtLoggingOn();
        logger.SetLoggingFilter(CString(L"7,12"));
        EXPECT_EQ(TestText(logger.LogInfo(L"Pressure %d bar", 42)),
                  TestOperationLine(CLogFile::LOG_INFO, L"[Seven]"));
    }
    EXPECT_EQ(ComponentState::AttachedExt(), 0);
    EXPECT_TRUE(ComponentState::SwitchedOn());
    EXPECT_TRUE(ComponentState::Flag(7));
    EXPECT_TRUE(ComponentState::Flag(12));
    EXPECT_FALSE(ComponentState::Flag(8));
    EXPECT_EQ(ComponentState::Name(7), L"Seven");

    CLogFileExt later(NULL, 7, NULL);
    EXPECT_EQ(ComponentState::AttachedExt(), 1);
    EXPECT_EQ(TestText(later.LogInfo(L"Pressure %d bar", 42)),
              TestOperationLine(CLogFile::LOG_INFO, L""));
    EXPECT_EQ(TestText(later.LogInfo(12, L"Pressure %d bar", 42)),
              TestOperationLine(CLogFile::LOG_INFO, L""));
    EXPECT_EQ(TestText(later.LogInfo(8, L"Pressure %d bar", 42)), L"");
    EXPECT_EQ(ComponentState::Name(7), L"Seven");
}

TEST_F(ComponentTest, FlagsSetWhileSwitchedOffTakeEffectWhenSwitchedOn) {
    CLogFileExt logger(NULL, 30, NULL);
    logger.SetLoggingFilter(CString(L"30"));
    EXPECT_EQ(TestText(logger.LogWarning(L"w")), L"");
    CLogFileExt::SwitchExtLoggingOn();
    EXPECT_NE(TestText(logger.LogWarning(L"w")), L"");
}

TEST_F(ComponentTest, LoggersCanBeBuiltAndDestroyedOnAnyThread) {
    // The component lock exists from load: the first logger may be built, and the last
    // destroyed, on threads of their own while others do the same.
    CLogFileExt::SwitchExtLoggingOn();
    std::vector<std::thread> threads;
    std::atomic<int> nOpen{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &nOpen] {
            for (int i = 0; i < 200; ++i) {
                CLogFileExt logger(L"T", 40 + t, L"Thread");
                logger.SetLoggingFilter(CString(L"40-43"));
                if (!logger.LogInfo(L"i%d", i).IsEmpty()) ++nOpen;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(ComponentState::AttachedExt(), 0);
    EXPECT_EQ(nOpen.load(), 800);
    EXPECT_EQ(ComponentState::Name(41), L"Thread");
}

TEST_F(ComponentTest, ConcurrentFiltersAreSeenWhole) {
    // Two filter texts alternate. In each, components 10, 50 and 90 are all on or all
    // off and component 70 is the opposite; while one is applied entry by entry the flags
    // pass through mixed states. Logging threads make four calls inside one region under
    // the component lock (two through the non-virtual forms, two through loggers' own
    // components) and check that they agree: a filter text applied without holding the
    // component lock for its whole run would show through as a disagreement.
    CLogFileExt setter(L"Setter", -1, NULL);
    const std::wstring strLog = UseLogFile(setter);
    CLogFileExt::SwitchExtLoggingOn();
    const CString strOn(L"10,50,-70,90");
    const CString strOff(L"-10,-50,70,-90");
    bool abOn[100] = {};
    abOn[10] = abOn[50] = abOn[90] = true;
    bool abOff[100] = {};
    abOff[70] = true;
    setter.SetLoggingFilter(strOff);

    const int nThreads = 4;
    const int nRounds = 400;
    std::atomic<int> nFinished{0};
    std::atomic<int> nDisagreements{0};
    std::atomic<int> nLinesReturned{0};
    std::atomic<int> nFiltersApplied{0};

    std::thread filterThread([&] {
        // Runs until every logging thread is done, so that they overlap throughout.
        for (int i = 0; nFinished.load() < nThreads || i < 8; ++i) {
            switch (i % 4) {
                case 0:
                    setter.SetLoggingFilter(strOn);
                    break;
                case 1:
                    setter.SetLoggingFilter(abOff);
                    break;
                case 2:
                    setter.SetLoggingFilter(abOn);
                    break;
                default:
                    setter.SetLoggingFilter(strOff);
                    break;
            }
            ++nFiltersApplied;
        }
    });
    // Builds and destroys named loggers (component lock, then the shared lock for the
    // prefix) and uses the shared settings (shared lock alone) meanwhile: with the locks
    // taken in the wrong order somewhere, this would deadlock.
    std::thread churnThread([&] {
        for (int i = 0; nFinished.load() < nThreads; ++i) {
            CLogFileExt named(L"Churn", i % 100, L"Name");
            named.UpdateLogPrefix(L"Renamed");
            CString strPath;
            named.GetLogFile(strPath);
            CLogFileExt::SwitchExtLoggingOn();
        }
    });
    std::vector<std::thread> loggers;
    for (int t = 0; t < nThreads; ++t) {
        loggers.emplace_back([&, t] {
            CLogFileExt own10(L"Own10", 10, NULL);
            CLogFileExt own70(L"Own70", 70, NULL);
            for (int i = 0; i < nRounds; ++i) {
                bool bAgree = true;
                LockedRegion::Run([&] {
                    const bool b10 = !own10.LogInfo(10, L"t%d i%d c10", t, i).IsEmpty();
                    const bool b90 = !own70.LogInfo(90, L"t%d i%d c90", t, i).IsEmpty();
                    const bool bOwn10 = !own10.LogInfo(L"t%d i%d own10", t, i).IsEmpty();
                    const bool bOwn70 = !own70.LogInfo(L"t%d i%d own70", t, i).IsEmpty();
                    bAgree = b10 == b90 && b10 == bOwn10 && b10 != bOwn70;
                    nLinesReturned += int(b10) + int(b90) + int(bOwn10) + int(bOwn70);
                });
                if (!bAgree) ++nDisagreements;
                // And an unlocked call, which takes the locks in their own order.
                if (!own70.LogInfo(50, L"t%d i%d c50", t, i).IsEmpty()) ++nLinesReturned;
            }
            ++nFinished;
        });
    }
    for (std::thread& th : loggers) th.join();
    filterThread.join();
    churnThread.join();

    EXPECT_EQ(nDisagreements.load(), 0);
    EXPECT_GE(nFiltersApplied.load(), 8);
    // Every returned line reached the file whole.
    const std::string strFile = TestReadFile(strLog);
    int nLines = 0;
    size_t nPos = 0;
    while (nPos < strFile.size()) {
        const size_t nEnd = strFile.find("\r\n", nPos);
        ASSERT_NE(nEnd, std::string::npos) << "an unterminated line";
        const std::string line = strFile.substr(nPos, nEnd - nPos);
        EXPECT_NE(line.find("\tINFO\t[Own"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        ++nLines;
        nPos = nEnd + 2;
    }
    EXPECT_EQ(nLines, nLinesReturned.load());
}

TEST_F(ComponentTest, SharedLockHolderMayBuildDestroyAndSwitchWhileOthersLog) {
    // Another thread logs through an open gate: it holds the component lock and then waits
    // for the shared lock, which this thread holds. Building, copying and destroying
    // unnamed component loggers and flipping the switch here must not take the component
    // lock, or the two threads would wait for each other for ever.
    CLogFileExt logger(NULL, 7, NULL);
    const std::wstring strLog = UseLogFile(logger);
    logger.SetLoggingFilter(CString(L"7"));
    CLogFileExt::SwitchExtLoggingOn();
    for (int nRound = 0; nRound < 20; ++nRound) {
        std::thread other;
        {
            CCritical lock(TestSharedState::Lock());
            std::atomic<bool> bStarted{false};
            other = std::thread([&] {
                bStarted = true;
                logger.LogInfo(L"from the other thread");
            });
            // Give the other thread time to pass the gate and block on the shared lock.
            while (!bStarted.load()) std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) std::this_thread::yield();
            CLogFileExt unnamed(L"Temporary", 8);
            CLogFileExt copy(unnamed);
            CLogFileExt::SwitchExtLoggingOn();
        }
        other.join();
    }
    EXPECT_TRUE(ComponentState::SwitchedOn());
    EXPECT_NE(TestReadFile(strLog).find("from the other thread"), std::string::npos);
}
