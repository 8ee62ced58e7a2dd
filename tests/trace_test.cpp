// CFnLog and CFnLogExt: entry and exit lines through either kind of logger, read back
// from the log file.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "FnLog.h"
#include "support/VeskTest.h"

namespace {

// Neither tracer can be built without a logger or assigned; both can be copied; the
// component must be a named variable.
static_assert(!std::is_default_constructible<CFnLog>::value, "no default constructor");
static_assert(!std::is_default_constructible<CFnLogExt>::value, "no default constructor");
static_assert(!std::is_copy_assignable<CFnLog>::value, "no assignment");
static_assert(!std::is_copy_assignable<CFnLogExt>::value, "no assignment");
static_assert(std::is_copy_constructible<CFnLog>::value, "copyable");
static_assert(std::is_copy_constructible<CFnLogExt>::value, "copyable");
static_assert(std::is_constructible<CFnLogExt, const wchar_t*, const CLogFileExt&, int&>::value,
              "a named component variable");
static_assert(
    std::is_constructible<CFnLogExt, const wchar_t*, const CLogFileExt*, const int&>::value,
    "a named component variable");
// A plain int as the argument type stands for a temporary, while int& and const int& above stand
// for named variables. The tracer reads the component again when it is destroyed, by which time a
// temporary would be gone.
static_assert(!std::is_constructible<CFnLogExt, const wchar_t*, const CLogFileExt&, int>::value,
              "a temporary component would dangle");
static_assert(!std::is_constructible<CFnLogExt, const wchar_t*, const CLogFileExt*, int>::value,
              "a temporary component would dangle");

// Each line of the file with its timestamp and level cut off: "[prefix] message".
// Every line must be a FUNC line.
std::vector<std::string> Messages(const std::wstring& strPath) {
    std::vector<std::string> messages;
    const std::string strFile = TestReadFile(strPath);
    size_t nPos = 0;
    while (nPos < strFile.size()) {
        size_t nEnd = strFile.find("\r\n", nPos);
        // A last line without CRLF runs to the end of the file; nPos then lands past the end and
        // the loop stops.
        if (nEnd == std::string::npos) nEnd = strFile.size();
        const std::string line = strFile.substr(nPos, nEnd - nPos);
        // For "Mar 07 09:15:02.047\tFUNC\t[Pump] CPump::Start - Entry" the level is "FUNC" and the
        // message "[Pump] CPump::Start - Entry". With no tab at all, npos + 1 wraps to 0, so the
        // whole line is compared with "FUNC" and reported instead of substr throwing.
        const size_t nLevel = line.find('\t');
        const size_t nMessage = line.find('\t', nLevel + 1);
        EXPECT_EQ(line.substr(nLevel + 1, nMessage - nLevel - 1), "FUNC") << line;
        messages.push_back(line.substr(nMessage + 1));
        nPos = nEnd + 2;
    }
    return messages;
}

typedef std::vector<std::string> Lines;

}  // namespace

// Gives the tests one log file, trace.log. The settings made through one logger hold for the
// others too: tests call UseLog on a single logger and then find the lines of a second one in the
// same file.
class TraceTest : public VeskTest {
protected:
    // Sets the log file and the threshold (other settings at their values at load).
    std::wstring UseLog(CLogFile& logger, int nLogFilter = CLogFile::LOG_FUNCTION) {
        const std::wstring strPath = Path(L"trace.log");
        logger.UpdateStaticAttributes(CString(strPath.c_str()), 0, nLogFilter, 1024, 25);
        return strPath;
    }
};

TEST_F(TraceTest, FormatsOfTheTwoLines) {
    EXPECT_STREQ(CFnLog::FUNCTION_ENTRY, L"%s - Entry");
    EXPECT_STREQ(CFnLog::FUNCTION_EXIT, L"%s - Exit");
}

TEST_F(TraceTest, EntryAndExitLinesAreWholeLines) {
    // With the clock fixed, all three lines carry the same known time and the file can be compared
    // byte for byte.
    TestFixClock();
    CLogFile logger(L"Pump");
    const std::wstring strLog = UseLogFile(logger);
    {
        // The inner block ends the tracer's life before the file is read; its exit line is written
        // by the destructor.
        CFnLog trace(L"CPump::Start", logger);
        logger.LogInfo(L"inside");
    }
    EXPECT_EQ(TestReadFile(strLog),
              "Mar 07 09:15:02.047\tFUNC\t[Pump] CPump::Start - Entry\r\n"
              "Mar 07 09:15:02.047\tINFO\t[Pump] inside\r\n"
              "Mar 07 09:15:02.047\tFUNC\t[Pump] CPump::Start - Exit\r\n");
}

TEST_F(TraceTest, ReferenceAndPointerFormsAgree) {
    CLogFile logger(L"P");
    CLogFileExt ext(L"E", 3, NULL);
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    ext.SetLoggingFilter(CString(L"3"));
    // The component must match the filter "3" set above, or the two CFnLogExt tracers would write
    // nothing.
    const int nComponent = 3;
    { CFnLog trace(L"ByRef", logger); }
    { CFnLog trace(L"ByPtr", &logger); }
    { CFnLogExt trace(L"ExtByRef", ext, nComponent); }
    { CFnLogExt trace(L"ExtByPtr", &ext, nComponent); }
    EXPECT_EQ(Messages(strLog),
              (Lines{"[P] ByRef - Entry", "[P] ByRef - Exit", "[P] ByPtr - Entry",
                     "[P] ByPtr - Exit", "[E] ExtByRef - Entry", "[E] ExtByRef - Exit",
                     "[E] ExtByPtr - Entry", "[E] ExtByPtr - Exit"}));
}

// Runs the same three tracers under several thresholds, with the switch on and all components
// open, so that the threshold alone decides whether anything is written.
TEST_F(TraceTest, ThresholdBelowFunctionLevelWritesNothing) {
    CLogFile logger;
    CLogFileExt ext(NULL, 7, NULL);
    CLogFileExt::SwitchExtLoggingOn();
    ext.SetLoggingFilter(CString(L"ALL"));
    const int nComponent = 5;
    for (int nFilter : {3, 0, -1, 4}) {
        SCOPED_TRACE("threshold " + std::to_string(nFilter));
        const std::wstring strLog = UseLog(logger, nFilter);
        // Empties the file, so that each pass sees only its own lines.
        TestWriteFile(strLog, "");
        {
            CFnLog plain(L"Plain", logger);
            CFnLog onExt(L"OnExt", ext);
            CFnLogExt byComponent(L"ByComponent", ext, nComponent);
        }
        // At or above LOG_FUNCTION, three tracers with an entry and an exit each make six lines;
        // below it the file stays empty.
        if (nFilter >= CLogFile::LOG_FUNCTION)
            EXPECT_EQ(Messages(strLog).size(), 6u);
        else
            EXPECT_EQ(TestReadFile(strLog), "");
    }
}

// A CFnLog has no component variable, so on a CLogFileExt it goes by the component the logger was
// built with, here -1 or 7.
TEST_F(TraceTest, PlainTracerOnComponentLoggerUsesItsGate) {
    CLogFileExt none;  // component -1
    CLogFileExt seven(L"Seven", 7, NULL);
    const std::wstring strLog = UseLog(none);
    struct Case {
        bool bSwitch;
        const wchar_t* pszFilter;
        bool bSevenWrites;
    };
    // Component 7 writes only when the switch is on and its own flag is set: "7" with the switch
    // off gives nothing, and so does "0-6,8-99" with it on, which opens every component but 7.
    const Case cases[] = {
        {false, L"-ALL,-0-99", false}, {false, L"7", false}, {true, L"-0-99", false},
        {true, L"0-6,8-99", false},    {true, L"7", true},   {true, L"ALL", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bSwitch ? "switch on" : "switch off") + ", filter " +
                     TestUtf8(c.pszFilter));
        TestWriteFile(strLog, "");
        // Filters add to the flags already set, so all of them are cleared before the case's own
        // filter is applied. The flags are shared between loggers: they are set through none, yet
        // decide for seven.
        none.SetLoggingFilter(CString(L"-0-99"));
        none.SetLoggingFilter(CString(c.pszFilter));
        if (c.bSwitch)
            CLogFileExt::SwitchExtLoggingOn();
        else
            CLogFileExt::SwitchExtLoggingOff();
        {
            CFnLog traceNone(L"None", none);  // component -1 never writes
            CFnLog traceSeven(L"F", seven);
        }
        const Lines expected =
            c.bSevenWrites ? Lines{"[Seven] F - Entry", "[Seven] F - Exit"} : Lines{};
        EXPECT_EQ(Messages(strLog), expected);
    }
}

// Components run from 0 to 99. A variable of 100 or more is not replaced by the logger's own
// component 7, although that one is open; only a negative variable is.
TEST_F(TraceTest, ComponentVariableOfOneHundredWritesNothing) {
    CLogFileExt logger(L"L", 7, NULL);
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    logger.SetLoggingFilter(CString(L"ALL"));
    for (int n : {100, 150, 1 << 30}) {
        // Declared before the tracer so that it is destroyed after it, since the tracer's
        // destructor still reads it.
        const int nComponent = n;
        CFnLogExt trace(L"F", logger, nComponent);
    }
    EXPECT_EQ(TestReadFile(strLog), "");
    // The logger's own component is open, as the negative variable shows.
    const int nOwn = -1;
    { CFnLogExt trace(L"Own", logger, nOwn); }
    EXPECT_EQ(Messages(strLog), (Lines{"[L] Own - Entry", "[L] Own - Exit"}));
}

TEST_F(TraceTest, ComponentReadAgainAtExit) {
    // The variable holds 5 at entry and -1 at exit: the entry line goes by component 5's
    // flag, the exit line by the logger's own component 8.
    CLogFileExt logger(L"L8", 8, NULL);
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    struct Case {
        const wchar_t* pszFilter;
        Lines expected;
    };
    // With "5" the entry passes, but at exit the variable is -1, component 8 decides and is
    // closed, so only the entry is written. "8" gives the reverse, and the last filter opens
    // everything except 5 and 8.
    const Case cases[] = {
        {L"5", {"[L8] F - Entry"}},
        {L"8", {"[L8] F - Exit"}},
        {L"5,8", {"[L8] F - Entry", "[L8] F - Exit"}},
        {L"0-4,6,7,9-99", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("filter " + TestUtf8(c.pszFilter));
        TestWriteFile(strLog, "");
        logger.SetLoggingFilter(CString(L"-0-99"));
        logger.SetLoggingFilter(CString(c.pszFilter));
        {
            int nComponent = 5;
            CFnLogExt trace(L"F", logger, nComponent);
            // Changes the variable while the tracer is alive; the tracer refers to it and holds no
            // copy, so its exit sees -1.
            nComponent = -1;
        }
        EXPECT_EQ(Messages(strLog), c.expected);
    }
}

// The names hold conversions such as %s and %n. If one were used as a format, it would fetch
// arguments that were never passed; each must appear in the file unchanged, including "%%", which
// a format would shorten to "%".
TEST_F(TraceTest, NameIsNeverAFormat) {
    CLogFile logger;
    CLogFileExt ext(NULL, 2, NULL);
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    ext.SetLoggingFilter(CString(L"2"));
    const int nComponent = 2;
    const int nOwn = -1;
    {
        CFnLog plain(L"Fn%d%s%n%%x", logger);
        CFnLogExt byComponent(L"Ext%d%s", ext, nComponent);
        CFnLogExt byOwn(L"%s%s%s", ext, nOwn);
    }
    // The exits come in the reverse order of the entries, as local objects are destroyed last to
    // first.
    EXPECT_EQ(Messages(strLog), (Lines{"Fn%d%s%n%%x - Entry", "Ext%d%s - Entry", "%s%s%s - Entry",
                                       "%s%s%s - Exit", "Ext%d%s - Exit", "Fn%d%s%n%%x - Exit"}));
}

// A null name leaves just " - Entry" and " - Exit", and a logger built without a name adds no
// bracketed prefix.
TEST_F(TraceTest, NullNameIsEmpty) {
    CLogFile logger;
    const std::wstring strLog = UseLog(logger);
    { CFnLog trace(NULL, logger); }
    EXPECT_EQ(Messages(strLog), (Lines{" - Entry", " - Exit"}));
}

// Copying a tracer writes no entry line, but the copy has a destructor of its own, so one entry is
// followed by two exits.
TEST_F(TraceTest, CopyGivesOneEntryAndTwoExits) {
    CLogFile logger;
    CLogFileExt ext(NULL, 6, NULL);
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    ext.SetLoggingFilter(CString(L"6"));
    int nComponent = 6;
    {
        CFnLog trace(L"Plain", logger);
        CFnLog copy(trace);
    }
    {
        CFnLogExt trace(L"Ext", ext, nComponent);
        CFnLogExt copy(trace);
    }
    {
        // The copy reads the same component variable as the original.
        CFnLogExt trace(L"Shared", ext, nComponent);
        {
            CFnLogExt copy(trace);
            nComponent = 7;  // off: the copy's exit is not written
        }
        // Component 6 is open again before the original is destroyed, so its exit is written.
        // "Shared" therefore ends up with one entry and one exit, although two tracers were
        // destroyed.
        nComponent = 6;
    }
    EXPECT_EQ(Messages(strLog),
              (Lines{"Plain - Entry", "Plain - Exit", "Plain - Exit", "Ext - Entry", "Ext - Exit",
                     "Ext - Exit", "Shared - Entry", "Shared - Exit"}));
}

// The gate is asked again at exit, not remembered from the entry. The filter opens both 7, which
// the plain tracer goes by, and 5, which the other one does, so only the switch can hold back the
// exits.
TEST_F(TraceTest, SwitchedOffBeforeExitWritesOnlyTheEntry) {
    CLogFileExt logger(NULL, 7, NULL);
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    logger.SetLoggingFilter(CString(L"5,7"));
    const int nComponent = 5;
    {
        CFnLog plain(L"Plain", logger);
        CFnLogExt byComponent(L"ByComponent", logger, nComponent);
        CLogFileExt::SwitchExtLoggingOff();
    }
    EXPECT_EQ(Messages(strLog), (Lines{"Plain - Entry", "ByComponent - Entry"}));
}

namespace {

// The tracer is destroyed while the stack unwinds, which is what writes the exit line when no
// return is reached.
void ThrowingFunction(const CLogFile& logger) {
    CFnLog trace(L"ThrowingFunction", logger);
    throw std::runtime_error("leaving");
}

// The component comes in by reference, so the tracer refers to the caller's variable.
void ThrowingExtFunction(const CLogFileExt& logger, const int& nComponent) {
    CFnLogExt trace(L"ThrowingExtFunction", logger, nComponent);
    throw std::runtime_error("leaving");
}

}  // namespace

TEST_F(TraceTest, ExceptionLeavingTheFunctionWritesTheExit) {
    CLogFile logger;
    CLogFileExt ext(NULL, 9, NULL);
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    ext.SetLoggingFilter(CString(L"9"));
    const int nComponent = 9;
    // EXPECT_THROW catches the exception, so unwinding is complete and the exit line is written
    // before the next call starts. That fixes the order of the four lines.
    EXPECT_THROW(ThrowingFunction(logger), std::runtime_error);
    EXPECT_THROW(ThrowingExtFunction(ext, nComponent), std::runtime_error);
    EXPECT_EQ(Messages(strLog),
              (Lines{"ThrowingFunction - Entry", "ThrowingFunction - Exit",
                     "ThrowingExtFunction - Entry", "ThrowingExtFunction - Exit"}));
}

// Covers both tracers, their copies, and a component variable that is set as well as one that
// defers to the logger's own component, which a null logger cannot supply.
TEST_F(TraceTest, NullLoggerPointerLogsNothing) {
    CLogFile logger;
    const std::wstring strLog = UseLog(logger);
    CLogFileExt::SwitchExtLoggingOn();
    // The lines before and after show that the log was open at function level all along, so the
    // gap between them comes from the null pointers.
    logger.LogFunction(L"before");
    const int nComponent = 1;
    const int nOwn = -1;
    {
        // The cast gives the null its pointer type and so selects the constructor that takes a
        // pointer.
        CFnLog plain(L"Plain", static_cast<const CLogFile*>(NULL));
        CFnLog copy(plain);
        CFnLogExt byComponent(L"ByComponent", static_cast<const CLogFileExt*>(NULL), nComponent);
        CFnLogExt byOwn(L"ByOwn", static_cast<const CLogFileExt*>(NULL), nOwn);
        CFnLogExt copyExt(byOwn);
    }
    logger.LogFunction(L"after");
    EXPECT_EQ(Messages(strLog), (Lines{"before", "after"}));
}
