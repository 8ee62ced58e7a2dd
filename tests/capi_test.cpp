// The C interface (VeskLibC.h): its lines and settings are those of the C++ loggers in the
// same process, and bad input at the boundary gives a result code, never a crash or a write
// outside the caller's buffer. Buffers lie between guard characters; the ASan build also
// sees every read and write past them.

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VeskLibC.h"
#include "support/VeskTest.h"
#include "text/Utf.h"

namespace {

// A caller's buffer of nSize characters between guard characters on both sides; every
// character, the buffer's own included, starts as the guard.
template <class Ch>
class GuardedBuffer {
public:
    // The guards and the buffer share one allocation. With nSize 8 it has 40 characters: 0 to 15
    // guard, 16 to 23 the caller's buffer, 24 to 39 guard. A size of 0 still gives a usable
    // pointer, since Data() then points at the rear guard.
    explicit GuardedBuffer(size_t nSize) : m_nSize(nSize), m_chars(nSize + 2 * GUARD, MARK) {}
    Ch* Data() { return m_chars.data() + GUARD; }
    int Size() const { return static_cast<int>(m_nSize); }
    // Checks both guards in one pass: i runs over the front guard, and GUARD + m_nSize + i over
    // the rear one. A write up to 16 characters outside the buffer on either side is found here.
    bool GuardsIntact() const {
        for (size_t i = 0; i < GUARD; ++i)
            if (m_chars[i] != MARK || m_chars[GUARD + m_nSize + i] != MARK) return false;
        return true;
    }
    // Stricter than GuardsIntact: the buffer's own characters must still hold the mark too, so
    // even a lone terminator written into it counts as a touch.
    bool Untouched() const {
        for (Ch ch : m_chars)
            if (ch != MARK) return false;
        return true;
    }
    // Reads up to the first zero, wherever that is, so the result means something only after a
    // call that has terminated the buffer.
    std::basic_string<Ch> Text() const { return std::basic_string<Ch>(m_chars.data() + GUARD); }
    // Looks only inside the caller's part: a terminator that landed in the rear guard does not
    // count, and a buffer of size 0 is never terminated.
    bool Terminated() const {
        for (size_t i = 0; i < m_nSize; ++i)
            if (m_chars[GUARD + i] == 0) return true;
        return false;
    }

private:
    static constexpr size_t GUARD = 16;
    // The mark is not zero, so a character that was not written cannot pass for a terminator.
    static constexpr Ch MARK = static_cast<Ch>(0x5A);
    size_t m_nSize;
    std::vector<Ch> m_chars;
};

// The cast makes the comparison unsigned whatever the sign of wchar_t on the platform: a negative
// value becomes a very large one and falls outside the range.
bool IsHighSurrogate(wchar_t ch) {
    return static_cast<unsigned long>(ch) >= 0xD800 && static_cast<unsigned long>(ch) <= 0xDBFF;
}

// The longest start of strFull that consists of whole characters and fits in nSize - 1
// units: a surrogate pair, or a UTF-8 sequence, is never cut.
std::wstring FittingStart(const std::wstring& strFull, int nSize) {
    // nSize must be at least 1, because one unit is kept for the terminator. A size of 0 would
    // turn into a huge count and select the whole text, so ExpectBufferContract deals with 0
    // before it asks for a start.
    size_t n = std::min(strFull.size(), static_cast<size_t>(nSize - 1));
    // Looks at the last unit kept. For an "a" followed by a pair and nSize 3, n is 2 and unit 1 is
    // the high half, so n drops to 1 and only the "a" stays. When the whole text fits, nothing is
    // taken back.
    if (n > 0 && n < strFull.size() && IsHighSurrogate(strFull[n - 1])) --n;
    return strFull.substr(0, n);
}
#if VESKLOG_UTF8
std::string FittingStart(const std::string& strFull, int nSize) {
    size_t n = std::min(strFull.size(), static_cast<size_t>(nSize - 1));
    // Here the first byte left out decides: while it is a continuation byte (10xxxxxx), the cut
    // lies inside a sequence. For E2 82 AC and nSize 3, n starts at 2, where AC is a continuation
    // byte, then 1 with 82, then 0, so the result is empty.
    while (n > 0 && n < strFull.size() && (static_cast<unsigned char>(strFull[n]) & 0xC0) == 0x80)
        --n;
    return strFull.substr(0, n);
}
#endif

// Calls give with buffers of every size that matters around the length of strFull, and
// with none: each gives the whole length, copies the fitting start, terminated, and writes
// nothing outside the buffer; a negative size is refused without writing.
template <class Ch>
void ExpectBufferContract(const char* pszWhat, const std::basic_string<Ch>& strFull,
                          const std::function<int(Ch*, int)>& give) {
    // The callback runs strFull.size() + 7 times and must give the same text each time. For the
    // logging functions each run logs the line anew, which works only because the fixture fixes
    // the clock and so the stamp.
    SCOPED_TRACE(pszWhat);
    const int nFull = static_cast<int>(strFull.size());
    EXPECT_EQ(give(NULL, 0), nFull);
    // A null buffer is a question for the length even when a size comes with it: the size of 50
    // must not lead to a write through the null pointer.
    EXPECT_EQ(give(NULL, 50), nFull);
    std::vector<int> sizes = {nFull + 40};
    // The sizes around the end matter most. For a text of 10 units, size 10 holds only 9 and the
    // terminator, 11 is the exact fit, and 12 leaves one unit over. The small sizes move the cut
    // through every position, inside characters too.
    for (int i = 0; i <= nFull + 2; ++i) sizes.push_back(i);
    for (int nSize : sizes) {
        SCOPED_TRACE(nSize);
        // A new buffer for each size, so that text left by the previous call cannot stand in for
        // text this call failed to write.
        GuardedBuffer<Ch> buffer(static_cast<size_t>(nSize));
        // The result is the length of the whole text even when the copy was cut. That is how a
        // caller learns of the cut: a result of nSize or more means that something is missing.
        EXPECT_EQ(give(buffer.Data(), nSize), nFull);
        EXPECT_TRUE(buffer.GuardsIntact());
        // With size 0 there is no room even for the terminator, so nothing at all may be written,
        // although the pointer is not null.
        if (nSize == 0) {
            EXPECT_TRUE(buffer.Untouched());
        } else {
            EXPECT_TRUE(buffer.Terminated());
            EXPECT_EQ(buffer.Text(), FittingStart(strFull, nSize));
        }
    }
    // The buffer is real and has room for 8 characters, so a call that took -1 for a large
    // unsigned size would leave its traces in it.
    GuardedBuffer<Ch> refused(8);
    EXPECT_EQ(give(refused.Data(), -1), VESKLOG_E_ARGUMENT);
    EXPECT_TRUE(refused.Untouched());
}

// Turns "..." into the va_list that the C interface takes. The buffer stands before the format
// here, unlike in VeskLogFormatVW, because the format has to be the last named parameter, directly
// before its values. A null format is passed on as it is, which the tests of refused input rely
// on.
int FormatW(HVESKLOG hLog, int nLevel, wchar_t* pszLine, int cchLine, const wchar_t* pszFormat,
            ...) {
    va_list args;
    va_start(args, pszFormat);
    // The result is kept in a variable because va_end has to run before the function returns.
    const int n = VeskLogFormatVW(hLog, nLevel, pszFormat, args, pszLine, cchLine);
    va_end(args);
    return n;
}

// The same bridge as FormatW for the component form: nComponent is the component that the call is
// tested against, not the one the logger was created with.
int ComponentFormatW(HVESKLOG hLog, int nComponent, int nLevel, wchar_t* pszLine, int cchLine,
                     const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int n =
        VeskLogComponentFormatVW(hLog, nComponent, nLevel, pszFormat, args, pszLine, cchLine);
    va_end(args);
    return n;
}

// A handle that is destroyed with the test.
class Handle {
public:
    Handle() : m_h(NULL) {}
    // The handle is still null when creation failed or was never tried. VeskLogDestroy answers
    // null with an error code, so it is not called then.
    ~Handle() {
        if (m_h != NULL) VeskLogDestroy(m_h);
    }
    // A copy would hold the same logger, and the second destructor would destroy it once more.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The slot for a create function to fill. A logger already in it is not destroyed first, so
    // before a second use the old one has to be destroyed and the slot set to NULL, as
    // TheFirstLoggerSetsTheDefaultPath does.
    HVESKLOG* Out() { return &m_h; }
    HVESKLOG Get() const { return m_h; }

private:
    HVESKLOG m_h;
};

// The line of a W call as a string, with a buffer that holds it whole.
std::wstring LineOf(const std::function<int(wchar_t*, int)>& give) {
    // 4096 characters hold the longest line of these tests, a message cut at 2047 characters with
    // its stamp and prefix around it. The zeros make the result an empty string when a call writes
    // nothing.
    std::vector<wchar_t> buffer(4096, L'\0');
    const int n = give(buffer.data(), static_cast<int>(buffer.size()));
    // An error code becomes visible text: -3 would read "<result -3>". Without this a failed call
    // would look like a call that the component gate refused, which gives 0 and an empty line.
    if (n < 0) return L"<result " + std::to_wstring(n) + L">";
    return std::wstring(buffer.data());
}

}  // namespace

// Each test starts with a plain logger, prefix "Pump", that writes to capi.log under a fixed
// stamp, so whole lines can be compared. The path, the thresholds, the component switch and the
// flags belong to the process and not to a logger: a change through one handle shows in all of
// them, in the C++ loggers too, and has to be undone for the next test.
class CApiTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        // The clock is fixed before anything is logged: the expected lines all begin with
        // TEST_STAMP.
        TestFixClock();
        // A failed ASSERT in SetUp keeps the test's body from running, so no test works with a
        // null m_plain.
        ASSERT_EQ(VeskLogCreateW(0, L"Pump", m_plain.Out()), VESKLOG_OK);
        ASSERT_NE(m_plain.Get(), nullptr);
        m_strLog = Path(L"capi.log");
        ASSERT_EQ(VeskLogSetFileW(m_plain.Get(), m_strLog.c_str()), VESKLOG_OK);
    }
    // The component switch and the flags outlive the loggers that set them, so they go back to off
    // here. m_plain is a member and is destroyed only with the fixture object, after this
    // function.
    void TearDown() override {
        VeskLogSwitchComponents(0);
        TestComponentState::SetAllFlags(false);
        VeskTest::TearDown();
    }
    // Logs one message and gives back its line, with the closing CR LF. An empty string means that
    // the component gate refused it, and "<result ...>" that the call failed.
    std::wstring Message(HVESKLOG h, int nLevel, const wchar_t* pszMessage) {
        return LineOf(
            [&](wchar_t* p, int n) { return VeskLogMessageW(h, nLevel, pszMessage, p, n); });
    }

    Handle m_plain;
    std::wstring m_strLog;
};

// Lines and shared state

TEST_F(CApiTest, EveryLevelGivesTheLineOfTheCppLogger) {
    // The C++ logger has the same prefix as m_plain, so for the same level and message both must
    // give the same line, also for 9 and -1, which are not among the named levels.
    CLogFile cpp(L"Pump");
    const int levels[] = {VESKLOG_CRITICAL,
                          VESKLOG_ERROR,
                          VESKLOG_WARNING,
                          VESKLOG_INFO,
                          VESKLOG_FUNCTION,
                          VESKLOG_DEBUG,
                          9,
                          -1};
    std::string strExpected;
    for (int nLevel : levels) {
        SCOPED_TRACE(nLevel);
        // The C++ operation takes a format, so the message goes in as the argument of "%s". The C
        // function takes it as plain text.
        const std::wstring strCpp = TestText(cpp.Log(nLevel, L"%s", L"Pressure 3 bar"));
        const std::wstring strC = Message(m_plain.Get(), nLevel, L"Pressure 3 bar");
        EXPECT_EQ(strC, strCpp);
        // The default threshold, 4, keeps the debug level and 9 out of the file.
        if (nLevel <= 4) strExpected += TestUtf8(strCpp) + TestUtf8(strCpp);
    }
    // A comparison with a written-out line. The loop alone would also pass if both interfaces were
    // wrong in the same way.
    EXPECT_EQ(Message(m_plain.Get(), VESKLOG_WARNING, L"Pressure 3 bar"),
              std::wstring(TEST_STAMP) + L"WARN\t[Pump] Pressure 3 bar\r\n");
    // Six of the eight levels reach the file, each twice because both loggers write to it: 12
    // lines, and then the single warning from above.
    EXPECT_EQ(Read(m_strLog),
              strExpected + TestUtf8(std::wstring(TEST_STAMP)) + "WARN\t[Pump] Pressure 3 bar\r\n");
}

// The percent signs must come through untouched. Taken as a format, the text would read arguments
// that nobody passed, and %n would even write through one of them.
TEST_F(CApiTest, TheMessageIsNeverAFormat) {
    const std::wstring strLine = Message(m_plain.Get(), VESKLOG_INFO, L"100% %d %s %n %%");
    EXPECT_EQ(strLine, std::wstring(TEST_STAMP) + L"INFO\t[Pump] 100% %d %s %n %%\r\n");
    // Without a buffer the result is still the length of the line. The function name is held to
    // the same rule as a message: its %d and %s stay in the text.
    EXPECT_EQ(VeskLogEntryW(m_plain.Get(), L"Run%d%s"),
              static_cast<int>(wcslen(TEST_STAMP) + wcslen(L"FUNC\t[Pump] Run%d%s - Entry\r\n")));
    EXPECT_NE(Read(m_strLog).find("\tFUNC\t[Pump] Run%d%s - Entry\r\n"), std::string::npos);
}

// Each case logs the same values once through FormatW and once through the C++ logger, and the two
// lines must be equal. The level numbers pair with the C++ methods: 2 with LogWarning and 3 with
// LogInfo.
TEST_F(CApiTest, FormatVFormatsAsTheCppOperationsDo) {
    CLogFile cpp(L"Pump");
    struct Case {
        const char* pszName;
        std::function<int(wchar_t*, int)> c;
        std::function<CString()> cpp;
    };
    // Longer than the message buffer, so that both interfaces have to cut it.
    const std::wstring strLong(3000, L'x');
    const Case cases[] = {
        {"values",
         [&](wchar_t* p, int n) {
             return FormatW(m_plain.Get(), 2, p, n, L"P %d bar %s", 3, L"ok");
         },
         [&] { return cpp.LogWarning(L"P %d bar %s", 3, L"ok"); }},
        {"narrow text",
         [&](wchar_t* p, int n) { return FormatW(m_plain.Get(), 3, p, n, L"%hs|%S", "ab", "cd"); },
         [&] { return cpp.LogInfo(L"%hs|%S", "ab", "cd"); }},
        {"cut at the message buffer",
         [&](wchar_t* p, int n) { return FormatW(m_plain.Get(), 3, p, n, L"%s", strLong.c_str()); },
         [&] { return cpp.LogInfo(L"%s", strLong.c_str()); }},
        {"refused %n keeps the start",
         [&](wchar_t* p, int n) {
             // The pointer for %n is null on purpose: a formatter that carried out the conversion
             // would write through it.
             return FormatW(m_plain.Get(), 3, p, n, L"a%nb", static_cast<int*>(NULL));
         },
         [&] { return cpp.LogInfo(L"a%nb", static_cast<int*>(NULL)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(LineOf(c.c), TestText(c.cpp()));
    }
    // Fixes the cut itself, not just the agreement of both sides: of the 3000 characters 2047
    // stay, and the prefix and the CR LF are still there in full. The index 2 stands for the "cut
    // at the message buffer" case, so the order of the table matters.
    EXPECT_EQ(LineOf(cases[2].c).size(), wcslen(TEST_STAMP) + wcslen(L"INFO\t[Pump] \r\n") + 2047);
}

TEST_F(CApiTest, BothInterfacesShareTheFileTheSettingsAndTheCount) {
    // The count is read first and the checks are relative to it, because the fixture's logger is
    // already attached.
    const int nAttached = TestSharedState::Attached();
    CLogFile cpp(L"Cpp");
    EXPECT_EQ(TestSharedState::Attached(), nAttached + 1);
    {
        // The inner block ends this logger's life: its handle is destroyed at the closing brace,
        // and the count must have gone down by one right after it.
        Handle second;
        ASSERT_EQ(VeskLogCreateW(0, NULL, second.Out()), VESKLOG_OK);
        EXPECT_EQ(TestSharedState::Attached(), nAttached + 2);
    }
    EXPECT_EQ(TestSharedState::Attached(), nAttached + 1);

    // The path set through the C interface is the C++ loggers' path, and the other way.
    CString strPath;
    cpp.GetLogFile(strPath);
    EXPECT_EQ(TestText(strPath), m_strLog);
    cpp.LogInfo(L"from C++ %d", 1);
    // No buffer is given: a caller that does not want the line back still gets it written to the
    // file.
    VeskLogMessageW(m_plain.Get(), VESKLOG_INFO, L"from C", NULL, 0);
    cpp.LogInfo(L"from C++ %d", 2);
    // Both interfaces append to one file in the order of the calls, so the C line must stand
    // between the two C++ lines.
    EXPECT_EQ(Read(m_strLog), TestUtf8(std::wstring(TEST_STAMP)) + "INFO\t[Cpp] from C++ 1\r\n" +
                                  TestUtf8(std::wstring(TEST_STAMP)) + "INFO\t[Pump] from C\r\n" +
                                  TestUtf8(std::wstring(TEST_STAMP)) +
                                  "INFO\t[Cpp] from C++ 2\r\n");
    const std::wstring strOther = Path(L"other.log");
    cpp.UpdateLogFile(CString(strOther.c_str()));
    // The path was changed through the C++ logger, and the C handle must see the new one without
    // being told.
    EXPECT_EQ(LineOf([&](wchar_t* p, int n) { return VeskLogGetFileW(m_plain.Get(), p, n); }),
              strOther);

    // The five settings, both ways.
    ASSERT_EQ(VeskLogSetAttributesW(m_plain.Get(), m_strLog.c_str(), 1, 2, 300, 40), VESKLOG_OK);
    int bNoLogging = 0, nLogFilter = 0, nLogLimit = 0, nLogDelete = 0;
    cpp.GetStaticAttributes(strPath, bNoLogging, nLogFilter, nLogLimit, nLogDelete);
    EXPECT_EQ(TestText(strPath), m_strLog);
    EXPECT_EQ(bNoLogging, 1);
    EXPECT_EQ(nLogFilter, 2);
    EXPECT_EQ(nLogLimit, 300);
    EXPECT_EQ(nLogDelete, 40);
    // Now the other direction, with new values that include the edges 0 and -1.
    cpp.UpdateStaticAttributes(CString(strOther.c_str()), 0, -1, 77, 0);
    wchar_t szPath[512];
    // The numbers start at 9, which is none of the expected values, so an output that the call
    // does not fill is noticed.
    int anGot[4] = {9, 9, 9, 9};
    EXPECT_EQ(VeskLogGetAttributesW(m_plain.Get(), szPath, 512, &anGot[0], &anGot[1], &anGot[2],
                                    &anGot[3]),
              static_cast<int>(strOther.size()));
    EXPECT_EQ(std::wstring(szPath), strOther);
    EXPECT_EQ(anGot[0], 0);
    EXPECT_EQ(anGot[1], -1);
    EXPECT_EQ(anGot[2], 77);
    EXPECT_EQ(anGot[3], 0);
    // Null pointers skip their number.
    EXPECT_EQ(VeskLogGetAttributesW(m_plain.Get(), NULL, 0, NULL, &anGot[1], NULL, NULL),
              static_cast<int>(strOther.size()));
    EXPECT_EQ(anGot[1], -1);

    // With the threshold at -1 nothing is written, and the line is still given back.
    EXPECT_EQ(Message(m_plain.Get(), VESKLOG_CRITICAL, L"kept out"),
              std::wstring(TEST_STAMP) + L"CRIT\t[Pump] kept out\r\n");
    // Logging itself is switched on again at this point (the flag is 0), so the threshold alone
    // keeps even a critical line out. Nothing else was logged to this path, so the file must not
    // even have been created.
    EXPECT_FALSE(TestFileExists(strOther));
}

TEST_F(CApiTest, TheFirstLoggerSetsTheDefaultPath) {
    // The fixture's logger is the only one: destroying it and making a new one is the
    // process's first logger again.
    ASSERT_EQ(TestSharedState::Attached(), 1);
    // The variable has to be set before the new logger is made, because making the process's first
    // logger is what fixes the default path.
    TestSetEnv(L"Temp", m_strDir.c_str());
    // Handle cannot let go of its logger, so the logger is destroyed through the slot. The slot
    // must be null afterwards, or the destructor of m_plain would destroy the same logger again.
    VeskLogDestroy(*m_plain.Out());
    *m_plain.Out() = NULL;
    Handle first;
    ASSERT_EQ(VeskLogCreateW(0, NULL, first.Out()), VESKLOG_OK);
    // The expected default is the directory in Temp, the separator and the application's name with
    // ".log" added.
    const std::wstring strDefault =
        m_strDir + TEST_PATH_SEPARATOR + AfxGetModuleState()->m_lpszCurrentAppName + L".log";
    EXPECT_EQ(LineOf([&](wchar_t* p, int n) { return VeskLogGetFileW(first.Get(), p, n); }),
              strDefault);
}

// A logger created with 1 as its first argument writes to the debugger output, one created with 0
// to the file. Once the shared failure flag is set, the second kind goes to the debugger output as
// well.
TEST_F(CApiTest, AfterAFileFailureEveryLoggerUsesTheDebuggerOutputUntilTheFileIsSet) {
    Handle debug;
    ASSERT_EQ(VeskLogCreateW(1, L"Dbg", debug.Out()), VESKLOG_OK);
    {
        DebugOutputCapture capture;
        Message(debug.Get(), VESKLOG_INFO, L"to the debugger");
        // The flag is set directly, so the test needs no real file failure and the path stays a
        // good one.
        TestSharedState::SetFailureFlag(1);
        Message(m_plain.Get(), VESKLOG_INFO, L"after the failure");
        EXPECT_EQ(capture.Text(), std::wstring(TEST_STAMP) + L"INFO\t[Dbg] to the debugger\r\n" +
                                      TEST_STAMP + L"INFO\t[Pump] after the failure\r\n");
    }
    // Neither line may have reached the file: the first belongs to the debugger logger, the second
    // came after the flag was set.
    EXPECT_FALSE(TestFileExists(m_strLog));
    // Setting the path clears the flag even though it is the same path as before, and the next
    // line goes to the file again.
    ASSERT_EQ(VeskLogSetFileW(m_plain.Get(), m_strLog.c_str()), VESKLOG_OK);
    EXPECT_EQ(TestSharedState::FailureFlag(), 0);
    Message(m_plain.Get(), VESKLOG_INFO, L"file again");
    EXPECT_EQ(Read(m_strLog), TestUtf8(std::wstring(TEST_STAMP)) + "INFO\t[Pump] file again\r\n");
}

// Components

TEST_F(CApiTest, ComponentLoggersPassTheSharedGate) {
    // Three loggers stand on both sides of the gate: motor has component 3, other has 7 and
    // neither prefix nor name, and the C++ logger has 4. With the filter 3-5 the first and the
    // last may log and the middle one may not.
    Handle motor, other;
    ASSERT_EQ(VeskLogCreateComponentW(0, L"Axis1", 3, L"Motor", motor.Out()), VESKLOG_OK);
    ASSERT_EQ(VeskLogCreateComponentW(0, NULL, 7, NULL, other.Out()), VESKLOG_OK);
    CLogFileExt cpp(L"Cpp", 4, NULL);
    const std::wstring strMotor = std::wstring(TEST_STAMP) + L"INFO\t[Motor - Axis1] on\r\n";

    // Switched off at load: every call is refused with an empty line.
    ASSERT_EQ(VeskLogSetFilterW(motor.Get(), L"ALL"), VESKLOG_OK);
    GuardedBuffer<wchar_t> buffer(64);
    // A refusal by the gate is no error: the result is 0, not a negative code, and the buffer is
    // still terminated. All flags are set by "ALL" at this point, so it is the switch alone that
    // refuses.
    EXPECT_EQ(VeskLogMessageW(motor.Get(), VESKLOG_INFO, L"on", buffer.Data(), buffer.Size()), 0);
    EXPECT_EQ(buffer.Text(), L"");
    EXPECT_TRUE(buffer.GuardsIntact());

    // On, with the filter text 3-5: the C flags are the C++ loggers' flags.
    VeskLogSwitchComponents(1);
    // The parts work from left to right: "-0-99" clears every flag that "ALL" had set, then "3-5"
    // sets three of them. Without the first part the other flags would stay on.
    ASSERT_EQ(VeskLogSetFilterW(motor.Get(), L"-0-99,3-5"), VESKLOG_OK);
    unsigned char abFlags[VESKLOG_COMPONENTS];
    ASSERT_EQ(VeskLogGetFilterFlags(motor.Get(), abFlags, VESKLOG_COMPONENTS), VESKLOG_OK);
    for (int i = 0; i < VESKLOG_COMPONENTS; ++i) {
        EXPECT_EQ(abFlags[i], (i >= 3 && i <= 5) ? 1 : 0) << i;
        EXPECT_EQ(TestComponentState::Flag(i), i >= 3 && i <= 5) << i;
    }
    // A plain message is tested against the logger's own component: 3 is on, while 7 in the next
    // check is off. The C++ logger with component 4 passes the same gate.
    EXPECT_EQ(Message(motor.Get(), VESKLOG_INFO, L"on"), strMotor);
    EXPECT_EQ(Message(other.Get(), VESKLOG_INFO, L"on"), L"");
    EXPECT_FALSE(cpp.LogInfo(L"cpp").IsEmpty());

    // The component forms test the component given and show the logger's own prefix.
    auto component = [&](HVESKLOG h, int n) {
        return LineOf([&](wchar_t* p, int c) {
            return VeskLogComponentMessageW(h, n, VESKLOG_INFO, L"on", p, c);
        });
    };
    // The number given replaces the logger's own for the test: other has component 7, which is
    // off, but passes with 5. The next check is the reverse: motor's own 3 is on, yet it is
    // refused with 7.
    EXPECT_EQ(component(other.Get(), 5), std::wstring(TEST_STAMP) + L"INFO\ton\r\n");
    EXPECT_EQ(component(motor.Get(), 7), L"");
    // A negative component is refused here and does not fall back to motor's own 3, which is on.
    // The entry and exit functions differ: for them -1 means the logger's own component.
    EXPECT_EQ(component(motor.Get(), -1), L"");
    // The flags are numbered 0 to 99, so 100 is the first number past the end. It must be refused
    // without a look at a flag that does not exist.
    EXPECT_EQ(component(motor.Get(), 100), L"");
    EXPECT_EQ(LineOf([&](wchar_t* p, int c) {
                  return ComponentFormatW(other.Get(), 4, VESKLOG_WARNING, p, c, L"n=%d", 4);
              }),
              std::wstring(TEST_STAMP) + L"WARN\tn=4\r\n");
    EXPECT_EQ(LineOf([&](wchar_t* p, int c) {
                  return ComponentFormatW(other.Get(), 6, VESKLOG_WARNING, p, c, L"n=%d", 6);
              }),
              L"");

    // The flag array, and the switch off again.
    unsigned char abSet[VESKLOG_COMPONENTS] = {0};
    abSet[7] = 2;  // any non-zero byte sets the flag
    // The array replaces all the flags, it does not add to them: 3 to 5 go off because their bytes
    // are 0. The call goes through other, but the flags are shared, so motor is refused from here
    // on.
    ASSERT_EQ(VeskLogSetFilterFlags(other.Get(), abSet, VESKLOG_COMPONENTS), VESKLOG_OK);
    ASSERT_EQ(VeskLogGetFilterFlags(other.Get(), abFlags, VESKLOG_COMPONENTS), VESKLOG_OK);
    // The byte was given as 2 and comes back as 1: the flags are read out as plain 0 or 1.
    for (int i = 0; i < VESKLOG_COMPONENTS; ++i) EXPECT_EQ(abFlags[i], i == 7 ? 1 : 0) << i;
    EXPECT_EQ(Message(other.Get(), VESKLOG_INFO, L"on"),
              std::wstring(TEST_STAMP) + L"INFO\ton\r\n");
    EXPECT_EQ(Message(motor.Get(), VESKLOG_INFO, L"on"), L"");
    VeskLogSwitchComponents(0);
    // The switch counts for more than the flags: flag 7 is still set, but with the switch off both
    // interfaces refuse component 7.
    EXPECT_EQ(Message(other.Get(), VESKLOG_INFO, L"on"), L"");
    EXPECT_TRUE(cpp.LogInfo(7, L"cpp").IsEmpty());
}

TEST_F(CApiTest, ComponentLoggersAreCountedAndNamedAsTheCppOnes) {
    const int nAttachedExt = TestComponentState::AttachedExt();
    struct Case {
        const wchar_t* pszPrefix;
        int nComponent;
        const wchar_t* pszName;
        const wchar_t* pszTail;
    };
    // The bracket holds name and prefix, joined by " - " when both are given, or the one that is
    // there. With neither there is no bracket at all. In the last case the component, 150, is out
    // of range, and the name is left out although one was given.
    const Case cases[] = {
        {L"Axis1", 3, L"Motor", L"INFO\t[Motor - Axis1] m\r\n"},
        {NULL, 3, L"Motor", L"INFO\t[Motor] m\r\n"},
        {L"Axis1", 3, NULL, L"INFO\t[Axis1] m\r\n"},
        {NULL, 3, NULL, L"INFO\tm\r\n"},
        {L"Axis1", 150, L"Motor", L"INFO\t[Axis1] m\r\n"},
    };
    // The switch and all the flags are on, so that the gate lets each case through and only the
    // prefix is under test.
    VeskLogSwitchComponents(1);
    TestComponentState::SetAllFlags(true);
    for (const Case& c : cases) {
        Handle h;
        ASSERT_EQ(VeskLogCreateComponentW(0, c.pszPrefix, c.nComponent, c.pszName, h.Out()),
                  VESKLOG_OK);
        EXPECT_EQ(TestComponentState::AttachedExt(), nAttachedExt + 1);
        EXPECT_EQ(LineOf([&](wchar_t* p, int n) {
                      // The message names component 3 itself: the last case's own component, 150,
                      // has no flag and could not pass.
                      return VeskLogComponentMessageW(h.Get(), 3, VESKLOG_INFO, L"m", p, n);
                  }),
                  std::wstring(TEST_STAMP) + c.pszTail);
    }
    // Each handle was destroyed at the end of its round of the loop, so the count must be back
    // where it began.
    EXPECT_EQ(TestComponentState::AttachedExt(), nAttachedExt);
}

// Tracer lines

TEST_F(CApiTest, TracerLinesAreThoseOfCFnLogAndCFnLogExt) {
    // The C and the C++ logger get the same prefix and component, so their lines can be compared
    // as whole files. Flags 5 and 7 are on and 6 is off, which gives a tracer for each outcome:
    // passed, refused, own component and out of range.
    Handle comp;
    ASSERT_EQ(VeskLogCreateComponentW(0, L"C", 7, NULL, comp.Out()), VESKLOG_OK);
    CLogFileExt cpp(L"C", 7, NULL);
    VeskLogSwitchComponents(1);
    TestComponentState::SetAllFlags(false);
    unsigned char abFlags[VESKLOG_COMPONENTS] = {0};
    abFlags[5] = abFlags[7] = 1;
    ASSERT_EQ(VeskLogSetFilterFlags(comp.Get(), abFlags, VESKLOG_COMPONENTS), VESKLOG_OK);

    // What the tracers write, written by the C++ classes into one file.
    const std::wstring strCpp = Path(L"cpp.log");
    // The path is shared, so this sends the lines of both interfaces to cpp.log until
    // VeskLogSetFileW below names the other file.
    UseLogFile(cpp, L"cpp.log");
    {
        CFnLog plain(L"Run", cpp);
        // CFnLogExt keeps the address of its component and reads it again at exit, so these
        // numbers must outlive the tracers. Being declared before them, they are destroyed after
        // them.
        int n5 = 5, nNone = -1, n100 = 100, n6 = 6;
        CFnLogExt five(L"Five", cpp, n5);
        CFnLogExt own(L"Own", cpp, nNone);
        CFnLogExt beyond(L"Beyond", cpp, n100);
        CFnLogExt six(L"Six", cpp, n6);
    }
    // The same through the C helpers, into another.
    ASSERT_EQ(VeskLogSetFileW(comp.Get(), m_strLog.c_str()), VESKLOG_OK);
    // The length of Run's entry line is the measure for the calls below. "Five" is one character
    // longer than "Run", and "Exit" one shorter than "Entry": Five's entry is nLine + 1, its exit
    // nLine + 1 - 1 = nLine.
    const int nLine = static_cast<int>(wcslen(TEST_STAMP) + wcslen(L"FUNC\t[C] Run - Entry\r\n"));
    EXPECT_EQ(VeskLogEntryW(comp.Get(), L"Run"), nLine);
    EXPECT_EQ(VeskLogComponentEntryW(comp.Get(), 5, L"Five"), nLine + 1);
    EXPECT_EQ(VeskLogComponentEntryW(comp.Get(), -1, L"Own"), nLine);
    EXPECT_EQ(VeskLogComponentEntryW(comp.Get(), 100, L"Beyond"), 0);
    EXPECT_EQ(VeskLogComponentEntryW(comp.Get(), 6, L"Six"), 0);
    // The exits run in the reverse order of the entries, because the C++ tracers above are
    // destroyed in reverse order of declaration. In any other order the files would differ.
    EXPECT_EQ(VeskLogComponentExitW(comp.Get(), 6, L"Six"), 0);
    EXPECT_EQ(VeskLogComponentExitW(comp.Get(), 100, L"Beyond"), 0);
    EXPECT_EQ(VeskLogComponentExitW(comp.Get(), -1, L"Own"), nLine - 1);
    EXPECT_EQ(VeskLogComponentExitW(comp.Get(), 5, L"Five"), nLine);
    EXPECT_EQ(VeskLogExitW(comp.Get(), L"Run"), nLine - 1);
    // Comparing the whole files also covers the refused components: a line that only one side
    // wrote for 6 or 100 would make them differ.
    EXPECT_EQ(Read(m_strLog), Read(strCpp));
    // Two empty files would be equal as well, so one line is looked for by its text.
    EXPECT_NE(Read(m_strLog).find("FUNC\t[C] Five - Entry\r\n"), std::string::npos);
}

// Bad input at the boundary

TEST_F(CApiTest, BuffersAreCutWholeAndTerminatedAndNeverOverrun) {
    // A message with characters of two, three and four UTF-8 bytes (a surrogate pair in
    // UTF-16), so that some cuts fall inside a character.
    const std::wstring strMessage = TestWide(
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80\xF0\x9F\x98\x80 end");
    // This line is the reference for the four logging functions below, so it is first checked
    // against the expected text, and the test stops if it differs.
    const std::wstring strLine = Message(m_plain.Get(), VESKLOG_INFO, strMessage.c_str());
    ASSERT_EQ(strLine, std::wstring(TEST_STAMP) + L"INFO\t[Pump] " + strMessage + L"\r\n");
    ExpectBufferContract<wchar_t>("VeskLogMessageW", strLine, [&](wchar_t* p, int n) {
        return VeskLogMessageW(m_plain.Get(), VESKLOG_INFO, strMessage.c_str(), p, n);
    });
    ExpectBufferContract<wchar_t>("VeskLogFormatVW", strLine, [&](wchar_t* p, int n) {
        return FormatW(m_plain.Get(), VESKLOG_INFO, p, n, L"%s", strMessage.c_str());
    });
    Handle comp;
    // The prefix of this component logger is the plain logger's "Pump", so its lines are the same
    // and strLine serves for the component functions too.
    ASSERT_EQ(VeskLogCreateComponentW(0, L"Pump", 1, NULL, comp.Out()), VESKLOG_OK);
    VeskLogSwitchComponents(1);
    TestComponentState::SetAllFlags(true);
    ExpectBufferContract<wchar_t>("VeskLogComponentMessageW", strLine, [&](wchar_t* p, int n) {
        return VeskLogComponentMessageW(comp.Get(), 2, VESKLOG_INFO, strMessage.c_str(), p, n);
    });
    ExpectBufferContract<wchar_t>("VeskLogComponentFormatVW", strLine, [&](wchar_t* p, int n) {
        return ComponentFormatW(comp.Get(), 2, VESKLOG_INFO, p, n, L"%s", strMessage.c_str());
    });

    // The same characters go into a file name, so the path's cuts fall inside characters too.
    // Nothing is logged after the path is set, so no file of that name is needed.
    const std::wstring strPath = Path(L"") + strMessage + L".log";
    ASSERT_EQ(VeskLogSetFileW(m_plain.Get(), strPath.c_str()), VESKLOG_OK);
    ExpectBufferContract<wchar_t>("VeskLogGetFileW", strPath, [&](wchar_t* p, int n) {
        return VeskLogGetFileW(m_plain.Get(), p, n);
    });
    ExpectBufferContract<wchar_t>("VeskLogGetAttributesW", strPath, [&](wchar_t* p, int n) {
        // One number is asked for and the others are not: the rules for the text must hold
        // whatever the other pointers are.
        int nFilter = 0;
        return VeskLogGetAttributesW(m_plain.Get(), p, n, NULL, &nFilter, NULL, NULL);
    });
}

// Where the buffers are cut: the cut points of the codec, on their own

TEST(UtfCutPoint, WideTextIsCutBeforeACharacterThatDoesNotFit) {
    // The surrogate pair of U+1F600.
    const wchar_t chHigh = static_cast<wchar_t>(0xD83D);
    const wchar_t chLow = static_cast<wchar_t>(0xDE00);
    // nRoom counts units for the text alone, with nothing set aside for a terminator: "abc" with
    // room 3 is not cut. This differs from the nSize of FittingStart, which includes it.
    const struct {
        std::wstring strText;
        size_t nRoom;
        size_t nCut;
    } cases[] = {
        {L"", 0, 0},
        {L"abc", 0, 0},
        {L"abc", 2, 2},
        {L"abc", 3, 3},
        {L"abc", 10, 3},
        // A pair that does not fit whole is left out whole.
        {std::wstring(L"a") + chHigh + chLow + L"b", 1, 1},
        {std::wstring(L"a") + chHigh + chLow + L"b", 2, 1},
        {std::wstring(L"a") + chHigh + chLow + L"b", 3, 3},
        {std::wstring(L"a") + chHigh + chLow + L"b", 4, 4},
        {std::wstring() + chHigh + chLow, 1, 0},
        {std::wstring() + chHigh + chLow + chHigh + chLow, 3, 2},
        {std::wstring() + chHigh + chLow + chHigh + chLow, 4, 4},
        // Lone surrogates are characters of their own.
        {std::wstring() + chHigh + L"x", 1, 1},
        {std::wstring() + chLow + chLow, 1, 1},
        {std::wstring(L"x") + chLow + chHigh, 2, 2},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // The case is named by its index, since texts with lone surrogates would not print
        // readably.
        SCOPED_TRACE(testing::Message() << "case " << i);
        const std::wstring& strText = cases[i].strText;
        EXPECT_EQ(VeskWideCutPoint(strText.data(), strText.size(), cases[i].nRoom), cases[i].nCut);
    }
}

TEST(UtfCutPoint, Utf8TextIsNeverCutInsideASequence) {
    // Characters of three, one, two, four and one bytes, starting at 0, 3, 4, 6 and 10.
    const std::string strText =
        "\xE2\x82\xAC"
        "a"
        "\xC3\xBC"
        "\xF0\x9F\x98\x80"
        "z";
    // The text is split into several literals because a hex escape takes in every hex digit that
    // follows it: "\xAC" directly followed by "a" would be a single escape. The size shows that
    // all 11 bytes are there.
    ASSERT_EQ(strText.size(), 11u);
    // A room that ends inside a character falls back to its start: 7, 8 and 9 lie within the
    // four-byte character at 6, so the cut is 6, and 10 takes it whole. A room beyond the end, 40,
    // gives the full length, 11.
    const struct {
        size_t nRoom;
        size_t nCut;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 3},   {4, 4},   {5, 4},  {6, 6},
                 {7, 6}, {8, 6}, {9, 6}, {10, 10}, {11, 11}, {40, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.nRoom);
        EXPECT_EQ(VeskUtf8CutPoint(strText.data(), strText.size(), c.nRoom), c.nCut);
    }
    EXPECT_EQ(VeskUtf8CutPoint("", 0, 0), 0u);
}

TEST_F(CApiTest, NullHandlesAreRefused) {
    // Each call with a null handle, and a buffer where the function gives text: the result is
    // VESKLOG_E_HANDLE and the buffer holds an empty text.
    unsigned char abFlags[VESKLOG_COMPONENTS] = {0};
    int n = 0;
    // bBuffer says whether the call is handed the wide buffer. If it is, the buffer must hold an
    // empty text afterwards, so that a caller who ignores the result does not read old characters.
    const struct {
        const char* pszName;
        std::function<int(wchar_t*, int)> call;
        bool bBuffer;
    } cases[] = {
        {"Destroy", [&](wchar_t*, int) { return VeskLogDestroy(NULL); }, false},
        {"MessageW", [&](wchar_t* p, int c) { return VeskLogMessageW(NULL, 3, L"m", p, c); }, true},
        {"FormatVW", [&](wchar_t* p, int c) { return FormatW(NULL, 3, p, c, L"%d", 1); }, true},
        {"ComponentMessageW",
         [&](wchar_t* p, int c) { return VeskLogComponentMessageW(NULL, 1, 3, L"m", p, c); }, true},
        {"ComponentFormatVW",
         [&](wchar_t* p, int c) { return ComponentFormatW(NULL, 1, 3, p, c, L"%d", 1); }, true},
        {"EntryW", [&](wchar_t*, int) { return VeskLogEntryW(NULL, L"f"); }, false},
        {"ExitW", [&](wchar_t*, int) { return VeskLogExitW(NULL, L"f"); }, false},
        {"ComponentEntryW", [&](wchar_t*, int) { return VeskLogComponentEntryW(NULL, 1, L"f"); },
         false},
        {"ComponentExitW", [&](wchar_t*, int) { return VeskLogComponentExitW(NULL, 1, L"f"); },
         false},
        {"SetFileW", [&](wchar_t*, int) { return VeskLogSetFileW(NULL, L"x.log"); }, false},
        {"GetFileW", [&](wchar_t* p, int c) { return VeskLogGetFileW(NULL, p, c); }, true},
        {"SetAttributesW",
         [&](wchar_t*, int) { return VeskLogSetAttributesW(NULL, L"x.log", 0, 4, 1, 1); }, false},
        {"GetAttributesW",
         [&](wchar_t* p, int c) { return VeskLogGetAttributesW(NULL, p, c, &n, &n, &n, &n); },
         true},
        {"SetFilterW", [&](wchar_t*, int) { return VeskLogSetFilterW(NULL, L"ALL"); }, false},
        {"SetFilterFlags", [&](wchar_t*, int) { return VeskLogSetFilterFlags(NULL, abFlags, 100); },
         false},
        {"GetFilterFlags", [&](wchar_t*, int) { return VeskLogGetFilterFlags(NULL, abFlags, 100); },
         false},
#if VESKLOG_UTF8
        {"MessageU8",
         [&](wchar_t*, int) {
             // The shared buffer of the table is wide, so the UTF-8 form gets a small one of its
             // own. Only its result is checked.
             char sz[8];
             return VeskLogMessageU8(NULL, 3, "m", sz, 8);
         },
         false},
        {"ComponentMessageU8",
         [&](wchar_t*, int) { return VeskLogComponentMessageU8(NULL, 1, 3, "m", NULL, 0); }, false},
        {"EntryU8", [&](wchar_t*, int) { return VeskLogEntryU8(NULL, "f"); }, false},
        {"ExitU8", [&](wchar_t*, int) { return VeskLogExitU8(NULL, "f"); }, false},
        {"ComponentEntryU8", [&](wchar_t*, int) { return VeskLogComponentEntryU8(NULL, 1, "f"); },
         false},
        {"ComponentExitU8", [&](wchar_t*, int) { return VeskLogComponentExitU8(NULL, 1, "f"); },
         false},
        {"SetFileU8", [&](wchar_t*, int) { return VeskLogSetFileU8(NULL, "x.log"); }, false},
        {"GetFileU8", [&](wchar_t*, int) { return VeskLogGetFileU8(NULL, NULL, 0); }, false},
        {"SetAttributesU8",
         [&](wchar_t*, int) { return VeskLogSetAttributesU8(NULL, "x", 0, 4, 1, 1); }, false},
        {"GetAttributesU8",
         [&](wchar_t*, int) { return VeskLogGetAttributesU8(NULL, NULL, 0, &n, &n, &n, &n); },
         false},
        {"SetFilterU8", [&](wchar_t*, int) { return VeskLogSetFilterU8(NULL, "ALL"); }, false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // One character is the least that holds an empty text: the terminator fits exactly, and
        // anything more would run into the rear guard.
        GuardedBuffer<wchar_t> buffer(1);
        EXPECT_EQ(c.call(buffer.Data(), buffer.Size()), VESKLOG_E_HANDLE);
        EXPECT_TRUE(buffer.GuardsIntact());
        if (c.bBuffer)
            EXPECT_EQ(buffer.Text(), L"");
        else
            EXPECT_TRUE(buffer.Untouched());
    }
}

TEST_F(CApiTest, NullTextsWrongKindsAndShortArraysAreRefusedAndChangeNothing) {
    // One line is written beforehand, so that the file has a known content to compare with after
    // the refused calls.
    Message(m_plain.Get(), VESKLOG_INFO, L"before");
    const std::string strBefore = Read(m_strLog);
    Handle comp;
    ASSERT_EQ(VeskLogCreateComponentW(0, NULL, 1, NULL, comp.Out()), VESKLOG_OK);
    VeskLogSwitchComponents(1);
    // The switch and all the flags are on, so a refusal can only come from the bad input and not
    // from the gate. It also means that a filter call that took effect would show as a cleared
    // flag.
    TestComponentState::SetAllFlags(true);
    const HVESKLOG p = m_plain.Get();
    const HVESKLOG c = comp.Get();
    // A flag array of 99 bytes on the heap: a read or write of a hundredth is an overrun.
    std::vector<unsigned char> abShort(99, 0);
    // The table also fixes which check comes first: the flag functions called through a plain
    // logger get an array of 99 bytes, and the answer is the wrong kind of logger, not the short
    // array.
    const struct {
        const char* pszName;
        std::function<int(wchar_t*, int)> call;
        int nResult;
    } cases[] =
    { {"MessageW", [&](wchar_t* b, int n) { return VeskLogMessageW(p, 3, NULL, b, n); },
       VESKLOG_E_POINTER},
      {"FormatVW", [&](wchar_t* b, int n) { return FormatW(p, 3, b, n, NULL); }, VESKLOG_E_POINTER},
      {"ComponentMessageW",
       [&](wchar_t* b, int n) { return VeskLogComponentMessageW(c, 1, 3, NULL, b, n); },
       VESKLOG_E_POINTER},
      {"ComponentFormatVW",
       [&](wchar_t* b, int n) { return ComponentFormatW(c, 1, 3, b, n, NULL); }, VESKLOG_E_POINTER},
      {"EntryW", [&](wchar_t*, int) { return VeskLogEntryW(p, NULL); }, VESKLOG_E_POINTER},
      {"ExitW", [&](wchar_t*, int) { return VeskLogExitW(p, NULL); }, VESKLOG_E_POINTER},
      {"ComponentEntryW", [&](wchar_t*, int) { return VeskLogComponentEntryW(c, 1, NULL); },
       VESKLOG_E_POINTER},
      {"ComponentExitW", [&](wchar_t*, int) { return VeskLogComponentExitW(c, 1, NULL); },
       VESKLOG_E_POINTER},
      {"SetFileW", [&](wchar_t*, int) { return VeskLogSetFileW(p, NULL); }, VESKLOG_E_POINTER},
      {"SetAttributesW", [&](wchar_t*, int) { return VeskLogSetAttributesW(p, NULL, 1, -1, 1, 1); },
       VESKLOG_E_POINTER},
      {"SetFilterW", [&](wchar_t*, int) { return VeskLogSetFilterW(c, NULL); }, VESKLOG_E_POINTER},
      {"SetFilterFlags null", [&](wchar_t*, int) { return VeskLogSetFilterFlags(c, NULL, 100); },
       VESKLOG_E_POINTER},
      {"GetFilterFlags null", [&](wchar_t*, int) { return VeskLogGetFilterFlags(c, NULL, 100); },
       VESKLOG_E_POINTER},
      {"SetFilterFlags short",
       [&](wchar_t*, int) { return VeskLogSetFilterFlags(c, abShort.data(), 99); },
       VESKLOG_E_ARGUMENT},
      {"GetFilterFlags short",
       [&](wchar_t*, int) { return VeskLogGetFilterFlags(c, abShort.data(), 99); },
       VESKLOG_E_ARGUMENT},
      {"CreateW", [&](wchar_t*, int) { return VeskLogCreateW(0, L"x", NULL); }, VESKLOG_E_POINTER},
      {"CreateComponentW",
       [&](wchar_t*, int) { return VeskLogCreateComponentW(0, L"x", 1, L"n", NULL); },
       VESKLOG_E_POINTER},
      // Component operations through a plain logger.
      {"ComponentMessageW plain",
       [&](wchar_t* b, int n) { return VeskLogComponentMessageW(p, 1, 3, L"m", b, n); },
       VESKLOG_E_COMPONENT},
      {"ComponentFormatVW plain",
       [&](wchar_t* b, int n) { return ComponentFormatW(p, 1, 3, b, n, L"m"); },
       VESKLOG_E_COMPONENT},
      {"ComponentEntryW plain", [&](wchar_t*, int) { return VeskLogComponentEntryW(p, 1, L"f"); },
       VESKLOG_E_COMPONENT},
      {"ComponentExitW plain", [&](wchar_t*, int) { return VeskLogComponentExitW(p, 1, L"f"); },
       VESKLOG_E_COMPONENT},
      {"SetFilterW plain", [&](wchar_t*, int) { return VeskLogSetFilterW(p, L"-ALL"); },
       VESKLOG_E_COMPONENT},
      {"SetFilterFlags plain",
       [&](wchar_t*, int) { return VeskLogSetFilterFlags(p, abShort.data(), 99); },
       VESKLOG_E_COMPONENT},
      {"GetFilterFlags plain",
       [&](wchar_t*, int) { return VeskLogGetFilterFlags(p, abShort.data(), 99); },
       VESKLOG_E_COMPONENT},
#if VESKLOG_UTF8
      {"MessageU8", [&](wchar_t*, int) { return VeskLogMessageU8(p, 3, NULL, NULL, 0); },
       VESKLOG_E_POINTER},
      {"ComponentMessageU8",
       [&](wchar_t*, int) { return VeskLogComponentMessageU8(c, 1, 3, NULL, NULL, 0); },
       VESKLOG_E_POINTER},
      {"EntryU8", [&](wchar_t*, int) { return VeskLogEntryU8(p, NULL); }, VESKLOG_E_POINTER},
      {"ComponentExitU8", [&](wchar_t*, int) { return VeskLogComponentExitU8(c, 1, NULL); },
       VESKLOG_E_POINTER},
      {"SetFileU8", [&](wchar_t*, int) { return VeskLogSetFileU8(p, NULL); }, VESKLOG_E_POINTER},
      {"SetAttributesU8",
       [&](wchar_t*, int) { return VeskLogSetAttributesU8(p, NULL, 1, -1, 1, 1); },
       VESKLOG_E_POINTER},
      {"SetFilterU8", [&](wchar_t*, int) { return VeskLogSetFilterU8(c, NULL); },
       VESKLOG_E_POINTER},
      {"SetFilterU8 plain", [&](wchar_t*, int) { return VeskLogSetFilterU8(p, "-ALL"); },
       VESKLOG_E_COMPONENT},
      {"CreateU8", [&](wchar_t*, int) { return VeskLogCreateU8(0, "x", NULL); }, VESKLOG_E_POINTER},
      {"CreateComponentU8",
       [&](wchar_t*, int) { return VeskLogCreateComponentU8(0, "x", 1, "n", NULL); },
       VESKLOG_E_POINTER},
#endif
    };
    // Read after comp was made, so that only a logger created by one of the refused calls could
    // change it.
    const int nAttached = TestSharedState::Attached();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pszName);
        GuardedBuffer<wchar_t> buffer(1);
        EXPECT_EQ(k.call(buffer.Data(), buffer.Size()), k.nResult);
        EXPECT_TRUE(buffer.GuardsIntact());
    }
    // Nothing changed: no logger, no line, the same settings and flags.
    EXPECT_EQ(TestSharedState::Attached(), nAttached);
    EXPECT_EQ(Read(m_strLog), strBefore);
    EXPECT_EQ(LineOf([&](wchar_t* b, int n) { return VeskLogGetFileW(p, b, n); }), m_strLog);
    int nFilter = 0;
    VeskLogGetAttributesW(p, NULL, 0, NULL, &nFilter, NULL, NULL);
    // The refused attribute calls carried a threshold of -1. If they had taken over their numbers
    // before they looked at the path, the default of 4 would be gone.
    EXPECT_EQ(nFilter, 4);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(TestComponentState::Flag(i)) << i;
    // All the flags are on, so a read that filled the short array before refusing it would have
    // left ones in these zeros.
    for (unsigned char by : abShort) EXPECT_EQ(by, 0);

    // Texts that may be null are taken as none.
    Handle bare;
    // Without texts and with component -1 a logger can still be made. Its message passes because
    // component 1 is named in the call, and the line has no bracket.
    ASSERT_EQ(VeskLogCreateComponentW(0, NULL, -1, NULL, bare.Out()), VESKLOG_OK);
    EXPECT_EQ(LineOf([&](wchar_t* b, int n) {
                  return VeskLogComponentMessageW(bare.Get(), 1, 3, L"m", b, n);
              }),
              std::wstring(TEST_STAMP) + L"INFO\tm\r\n");
}

#if VESKLOG_UTF8

// UTF-8 forms (natively)

TEST_F(CApiTest, Utf8FormsTakeAndGiveUtf8) {
    // The UTF-8 forms are checked with characters outside ASCII in every text: the prefix, the
    // path, the message and later the function name.
    Handle h;
    ASSERT_EQ(VeskLogCreateU8(0, "P\xC3\xBCmpe", h.Out()), VESKLOG_OK);
    const std::string strPath = TestUtf8(Path(L"utf8-\x20AC.log"));
    ASSERT_EQ(VeskLogSetFileU8(h.Get(), strPath.c_str()), VESKLOG_OK);
    const char szMessage[] = "Druck 3 bar \xE2\x80\x93 ok \xF0\x9F\x98\x80";
    const std::string strLine =
        TestUtf8(std::wstring(TEST_STAMP)) + "WARN\t[P\xC3\xBCmpe] " + szMessage + "\r\n";
    char szLine[256];
    // The result counts bytes, not characters: the "\xC3\xBC" in the prefix adds two to it and the
    // last character of the message four. It is the size of the line as it stands in the file.
    EXPECT_EQ(VeskLogMessageU8(h.Get(), VESKLOG_WARNING, szMessage, szLine, 256),
              static_cast<int>(strLine.size()));
    EXPECT_EQ(std::string(szLine), strLine);
    EXPECT_EQ(TestReadFile(TestWide(strPath)), strLine);
    // The sizes count bytes here as well, so the cuts run through sequences of two, three and four
    // bytes, and each must fall back to the start of its character.
    ExpectBufferContract<char>("VeskLogMessageU8", strLine, [&](char* p, int n) {
        return VeskLogMessageU8(h.Get(), VESKLOG_WARNING, szMessage, p, n);
    });
    ExpectBufferContract<char>("VeskLogGetFileU8", strPath,
                               [&](char* p, int n) { return VeskLogGetFileU8(h.Get(), p, n); });
    ExpectBufferContract<char>("VeskLogGetAttributesU8", strPath, [&](char* p, int n) {
        return VeskLogGetAttributesU8(h.Get(), p, n, NULL, NULL, NULL, NULL);
    });

    // Bytes that are not UTF-8 become U+FFFD; the message is never a format.
    EXPECT_GT(VeskLogMessageU8(h.Get(), VESKLOG_INFO, "bad \xFF\xC3 %d", szLine, 256), 0);
    EXPECT_EQ(std::string(szLine), TestUtf8(std::wstring(TEST_STAMP)) +
                                       "INFO\t[P\xC3\xBCmpe] bad \xEF\xBF\xBD\xEF\xBF\xBD %d\r\n");

    // The settings and the component forms.
    ASSERT_EQ(VeskLogSetAttributesU8(h.Get(), strPath.c_str(), 0, 3, 64, 10), VESKLOG_OK);
    int nFilter = 0, nLimit = 0;
    EXPECT_EQ(VeskLogGetAttributesU8(h.Get(), szLine, 256, NULL, &nFilter, &nLimit, NULL),
              static_cast<int>(strPath.size()));
    EXPECT_EQ(nFilter, 3);
    EXPECT_EQ(nLimit, 64);
    // Back to the threshold of 4, at which function lines are written: the entry line looked for
    // in the file at the end depends on it.
    ASSERT_EQ(VeskLogSetAttributesU8(h.Get(), strPath.c_str(), 0, 4, 64, 10), VESKLOG_OK);
    Handle comp;
    ASSERT_EQ(VeskLogCreateComponentU8(0, "Achse", 3, "Mot\xC3\xB6r", comp.Out()), VESKLOG_OK);
    VeskLogSwitchComponents(1);
    ASSERT_EQ(VeskLogSetFilterU8(comp.Get(), "-0-99,3"), VESKLOG_OK);
    EXPECT_TRUE(TestComponentState::Flag(3));
    EXPECT_FALSE(TestComponentState::Flag(4));
    // Name and prefix are joined as in the wide form, and the length is in bytes again: the
    // "\xC3\xB6" in the name counts as two.
    EXPECT_EQ(VeskLogComponentMessageU8(comp.Get(), 3, VESKLOG_ERROR, "x", szLine, 256),
              static_cast<int>(TestUtf8(std::wstring(TEST_STAMP)).size() +
                               strlen("ERROR\t[Mot\xC3\xB6r - Achse] x\r\n")));
    EXPECT_EQ(std::string(szLine),
              TestUtf8(std::wstring(TEST_STAMP)) + "ERROR\t[Mot\xC3\xB6r - Achse] x\r\n");
    // Component 4 is off, so the result is 0. szLine still held the previous line, and the check
    // after this one shows that it was replaced by an empty text.
    EXPECT_EQ(VeskLogComponentMessageU8(comp.Get(), 4, VESKLOG_ERROR, "x", szLine, 256), 0);
    EXPECT_EQ(std::string(szLine), "");
    // The entry form without a component uses the logger's own, 3, which is on. The "%s" in the
    // name must stay as it is, here and in the file.
    const int nEntry = VeskLogEntryU8(comp.Get(), "f\xC3\xBC%s");
    EXPECT_EQ(nEntry,
              static_cast<int>(TestUtf8(std::wstring(TEST_STAMP)).size() +
                               strlen("FUNC\t[Mot\xC3\xB6r - Achse] f\xC3\xBC%s - Entry\r\n")));
    // The UTF-8 tracer forms pass the same gate: 4 is refused with 0, while 3 in the next call
    // gives a line.
    EXPECT_EQ(VeskLogComponentExitU8(comp.Get(), 4, "f"), 0);
    EXPECT_GT(VeskLogComponentEntryU8(comp.Get(), 3, "f"), 0);
    EXPECT_GT(VeskLogExitU8(comp.Get(), "f"), 0);
    EXPECT_NE(TestReadFile(TestWide(strPath))
                  .find("FUNC\t[Mot\xC3\xB6r - Achse] f\xC3\xBC%s - Entry\r\n"),
              std::string::npos);
}

#endif
