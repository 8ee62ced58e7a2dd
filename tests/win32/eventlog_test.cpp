// The event log report of a file failure on Windows: the registry and event log calls in
// their order, the registry values, the one event per failure, and the failures that end
// the report silently. The calls are read from the record that the test build's substitutes
// keep of them at the platform's one substitution point, around the real calls; the failure
// itself is a real one, a write to a device that is always full (the Unix /dev/full, which
// wine reaches through drive Z:). The registry is shared by all test programs running at
// once, and every report stores the same values: these tests check what a report stored,
// never that a value is missing (eventlog_store_test gives its process a registry of its
// own for that). Natively the report is one datagram to the system log:
// tests/posix/eventlog_syslog_test.cpp.

#include <cwchar>
#include <string>

#include "platform/hooks/TestHooks.h"
#include "support/VeskTest.h"

namespace {

const wchar_t EVENT_SOURCE[] = L"CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2";
const wchar_t EVENT_SOURCE_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
    L"CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2";

const unsigned long TEST_REG_EXPAND_SZ = 2;
const unsigned long TEST_REG_DWORD = 4;

// A file whose every write fails for lack of space: the Unix /dev/full through drive Z:,
// which wine maps to the root of the Unix file system.
std::wstring FullDevice() { return L"Z:\\dev\\full"; }

// The failure message the appender builds for a full disk on that device.
std::wstring FullDiskMessage() {
    return L"[Recorder] - File Exception: File [" + FullDevice() + L"], Cause [13] [DiskFull]";
}

// The trace lines of the whole report, in order.
const std::wstring CALL_CREATE_KEY =
    std::wstring(L"RegCreateKeyW HKEY_LOCAL_MACHINE\\") + EVENT_SOURCE_KEY + L"\n";
const std::wstring CALL_SET_MESSAGE_FILE = L"RegSetValueExW EventMessageFile\n";
const std::wstring CALL_SET_TYPES = L"RegSetValueExW TypesSupported\n";
const std::wstring CALL_CLOSE_KEY = L"RegCloseKey\n";
const std::wstring CALL_REGISTER = std::wstring(L"RegisterEventSourceW ") + EVENT_SOURCE + L"\n";
const std::wstring CALL_REPORT = L"ReportEventW\n";
const std::wstring CALL_DEREGISTER = L"DeregisterEventSource\n";
const std::wstring WHOLE_REPORT = CALL_CREATE_KEY + CALL_SET_MESSAGE_FILE + CALL_SET_TYPES +
                                  CALL_CLOSE_KEY + CALL_REGISTER + CALL_REPORT + CALL_DEREGISTER;

// The registry's form of a wide text: UTF-16LE, with its terminating zero.
std::string Utf16WithZero(const wchar_t* psz) {
    std::string bytes;
    for (;; ++psz) {
        bytes += static_cast<char>(*psz & 0xFF);
        bytes += static_cast<char>((*psz >> 8) & 0xFF);
        if (*psz == 0) break;
    }
    return bytes;
}

struct RegistryValue {
    bool bPresent;
    unsigned long nType;
    std::string data;
};

RegistryValue QueryValue(const wchar_t* pszName) {
    char buffer[512];
    unsigned long nType = 0;
    const int nSize = VeskTestQueryRegistryValue(EVENT_SOURCE_KEY, pszName, &nType, buffer,
                                                 static_cast<int>(sizeof(buffer)));
    if (nSize < 0) return RegistryValue{false, 0, std::string()};
    return RegistryValue{true, nType, std::string(buffer, static_cast<size_t>(nSize))};
}

using SharedState = TestSharedState;

bool EndsWith(const CString& str, const wchar_t* pszTail) {
    const size_t n = wcslen(pszTail);
    return static_cast<size_t>(str.GetLength()) >= n &&
           wcscmp(static_cast<const wchar_t*>(str) + str.GetLength() - n, pszTail) == 0;
}

}  // namespace

class EventLogTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        AfxGetModuleState()->m_lpszCurrentAppName = L"Recorder";
        VeskTestResetEventLog();
        VeskTestResetFileFailure();
    }
    void TearDown() override {
        VeskTestResetEventLog();
        VeskTest::TearDown();
    }

    // Points the log file at the full device and logs one line, which fails.
    CString FailOnce(CLogFile& logger, const wchar_t* pszText) {
        logger.UpdateLogFile(CString(FullDevice().c_str()));
        return logger.LogError(L"%s", pszText);
    }
};

TEST_F(EventLogTest, WriteFailureReportsOneErrorEventWithTheFailureMessage) {
    CLogFile logger;
    const CString line = FailOnce(logger, L"does not fit");
    EXPECT_TRUE(EndsWith(line, L"\tERROR\tdoes not fit\r\n")) << TestUtf8(std::wstring(line));
    ASSERT_EQ(VeskTestFileFailureCount(), 1);
    ASSERT_EQ(std::wstring(VeskTestLastFileFailure()), FullDiskMessage());

    EXPECT_EQ(std::wstring(VeskTestEventLogTrace()), WHOLE_REPORT);
    ASSERT_EQ(VeskTestEventCount(), 1);
    VESK_TEST_EVENT event;
    ASSERT_TRUE(VeskTestGetEvent(0, &event));
    EXPECT_STREQ(event.pszSource, EVENT_SOURCE);
    EXPECT_TRUE(event.bLocalComputer);
    EXPECT_EQ(event.nType, 1u);  // error
    EXPECT_EQ(event.nCategory, 0u);
    EXPECT_EQ(event.nEventID, 0ul);
    EXPECT_TRUE(event.bNoUser);
    EXPECT_EQ(event.nStrings, 1);
    ASSERT_NE(event.pszFirstString, nullptr);
    EXPECT_EQ(std::wstring(event.pszFirstString), FullDiskMessage());
    EXPECT_EQ(event.nDataSize, 0ul);
    EXPECT_TRUE(event.bNoData);
    EXPECT_EQ(SharedState::FailureFlag(), 1);
}

TEST_F(EventLogTest, RegistryKeyHoldsTheTwoValues) {
    CLogFile logger;
    FailOnce(logger, L"does not fit");

    const RegistryValue messageFile = QueryValue(L"EventMessageFile");
    ASSERT_TRUE(messageFile.bPresent);
    EXPECT_EQ(messageFile.nType, TEST_REG_EXPAND_SZ);
    EXPECT_EQ(messageFile.data.size(), 58u);
    EXPECT_EQ(messageFile.data, Utf16WithZero(L"%SystemRoot%\\System\\CLogFile"));

    const RegistryValue types = QueryValue(L"TypesSupported");
    ASSERT_TRUE(types.bPresent);
    EXPECT_EQ(types.nType, TEST_REG_DWORD);
    EXPECT_EQ(types.data, std::string("\x07\x00\x00\x00", 4));
}

TEST_F(EventLogTest, LinesAfterTheFailureReportNothingMore) {
    CLogFile logger;
    CLogFile other(L"Other");
    FailOnce(logger, L"does not fit");
    VeskTestResetEventLog();
    {
        DebugOutputCapture capture;  // the lines go to the debugger output now
        logger.LogError(L"next");
        other.LogCritical(L"and another");
    }
    EXPECT_EQ(std::wstring(VeskTestEventLogTrace()), L"");
    EXPECT_EQ(VeskTestEventCount(), 0);
    EXPECT_EQ(VeskTestFileFailureCount(), 1);
}

TEST_F(EventLogTest, TwoFailuresSeparatedByUpdateLogFileGiveTwoEvents) {
    CLogFile logger;
    FailOnce(logger, L"first");
    // A good file in between: lines reach it and report nothing.
    const std::wstring strLog = UseLogFile(logger);
    const CString good = logger.LogError(L"written");
    EXPECT_EQ(TestReadFile(strLog), TestUtf8(std::wstring(good)));
    EXPECT_EQ(VeskTestEventCount(), 1);
    FailOnce(logger, L"second");

    EXPECT_EQ(std::wstring(VeskTestEventLogTrace()), WHOLE_REPORT + WHOLE_REPORT);
    ASSERT_EQ(VeskTestEventCount(), 2);
    for (int i = 0; i < 2; ++i) {
        VESK_TEST_EVENT event;
        ASSERT_TRUE(VeskTestGetEvent(i, &event));
        EXPECT_EQ(event.nStrings, 1);
        ASSERT_NE(event.pszFirstString, nullptr);
        EXPECT_EQ(std::wstring(event.pszFirstString), FullDiskMessage()) << "event " << i;
    }
    EXPECT_EQ(VeskTestFileFailureCount(), 2);
}

// Each step that fails ends the report there, without an event; the logging call returns
// its line and the failure flag is set as usual. (What the registry then holds is checked
// by eventlog_store_test, in a registry of the process's own.)
TEST_F(EventLogTest, AFailingStepEndsTheReportSilently) {
    struct Case {
        const wchar_t* pszFailingCall;
        std::wstring strTrace;
        int nEvents;
    };
    const Case cases[] = {
        {L"RegCreateKeyW", CALL_CREATE_KEY, 0},
        {L"RegSetValueExW EventMessageFile",
         CALL_CREATE_KEY + CALL_SET_MESSAGE_FILE + CALL_CLOSE_KEY, 0},
        {L"RegSetValueExW TypesSupported",
         CALL_CREATE_KEY + CALL_SET_MESSAGE_FILE + CALL_SET_TYPES + CALL_CLOSE_KEY, 0},
        {L"RegisterEventSourceW",
         CALL_CREATE_KEY + CALL_SET_MESSAGE_FILE + CALL_SET_TYPES + CALL_CLOSE_KEY + CALL_REGISTER,
         0},
        // The result of the report is not looked at: the source is released all the same.
        {L"ReportEventW", WHOLE_REPORT, 0},
        {NULL, WHOLE_REPORT, 1},
    };
    CLogFile logger;
    for (const Case& c : cases) {
        const std::string strCase = c.pszFailingCall ? TestUtf8(c.pszFailingCall) : "nothing";
        VeskTestResetEventLog();
        VeskTestResetFileFailure();
        VeskTestFailEventLogCall(c.pszFailingCall);

        const CString line = FailOnce(logger, L"lost line");
        EXPECT_TRUE(EndsWith(line, L"\tERROR\tlost line\r\n")) << strCase;
        EXPECT_EQ(SharedState::FailureFlag(), 1) << strCase;
        EXPECT_EQ(VeskTestFileFailureCount(), 1) << strCase;
        EXPECT_EQ(std::wstring(VeskTestEventLogTrace()), c.strTrace) << strCase;
        EXPECT_EQ(VeskTestEventCount(), c.nEvents) << strCase;
    }
}

TEST_F(EventLogTest, NoFailureNoReport) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    for (int i = 0; i < 30; ++i) logger.LogError(L"line %d", i);
    EXPECT_EQ(std::wstring(VeskTestEventLogTrace()), L"");
}
