// VeskTest.h: the fixture and helpers shared by the test programs.
//
// VeskTest gives each test a temporary directory of its own (removed afterwards), the
// test string table, and byte-exact access to files. Every test runs in a process of its
// own, so the library's shared state starts as it is at load.
//
// The platform helpers below are implemented once per target in support/posix and
// support/win32.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "VeskLib.h"

// String resources every test program carries (a table registered in code natively, a
// windres string table on Windows).
enum {
    IDS_TEST_PRESSURE = 101,  // "Pressure %d bar"
    IDS_TEST_PLAIN = 102,     // "Plain resource text"
    IDS_TEST_NAMED = 103,     // "Valve %s at %d%%"
    IDS_TEST_MISSING = 4711   // no such resource
};

// The path separator of the target.
extern const wchar_t TEST_PATH_SEPARATOR;

// Creates a new, empty temporary directory and returns its path.
std::wstring TestMakeTempDir();
// Removes a directory and everything in it.
void TestRemoveTree(const std::wstring& strDir);
// The whole content of a file as bytes; empty when it cannot be read.
std::string TestReadFile(const std::wstring& strPath);
bool TestFileExists(const std::wstring& strPath);
// Replaces the file's content with the bytes given.
bool TestWriteFile(const std::wstring& strPath, const std::string& bytes);
// Sets (or with null removes) an environment variable as the library reads it.
void TestSetEnv(const wchar_t* pszName, const wchar_t* pszValue);
// Makes the test string table available to CString::LoadString.
void TestRegisterStrings();
// The seconds since 1970 UTC of the given local time (month 1 to 12), by the platform's
// own local-time rules; -1 when it has none.
long long TestLocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
// Makes a file read-only (or writable again).
void TestSetReadOnly(const std::wstring& strPath, bool bReadOnly);

// The whole content of a file as bytes, read between two of the library's opens of it (on
// Windows once none holds it, natively under an exclusive flock that keeps them out),
// so that a trim is never seen half done.
std::string TestReadFileWhenFree(const std::wstring& strPath);

// Holds a file as the library's opens do, exclusively against them (natively an exclusive
// flock, on Windows share mode 0), from construction until Release or destruction: the
// library's opens meanwhile wait, for a bounded time.
class TestFileHold {
public:
    explicit TestFileHold(const std::wstring& strPath);
    ~TestFileHold();
    TestFileHold(const TestFileHold&) = delete;
    TestFileHold& operator=(const TestFileHold&) = delete;
    bool IsHeld() const;
    void Release();

private:
    intptr_t m_hFile;
};

// True when a thread other than the calling one can take the lock at once.
bool TestLockIsFree(CRITICAL_SECTION* pLock);
// Operating-system error codes for the failures a test injects: a failing device (EIO,
// ERROR_IO_DEVICE) and a full disk (ENOSPC, ERROR_DISK_FULL).
extern const long TEST_ERROR_IO;
extern const long TEST_ERROR_DISK_FULL;

// Child processes: this test program started again, with strArgs in its environment as
// VESK_TEST_CHILD (TestChildArgs in the child); a program that supports children checks
// TestChildArgs at load and runs the child's part instead of its tests. TestStartChild
// returns the child's handle, or -1; TestWaitChild waits for it and returns its exit code
// (-1 when it did not end by itself).
intptr_t TestStartChild(const std::wstring& strArgs);
int TestWaitChild(intptr_t hChild);
std::wstring TestChildArgs();
// Ends the child with nCode at once, without the program's static destruction.
[[noreturn]] void TestEndChild(int nCode);

// Collects what the library sends to the debugger output while the object lives
// (standard error natively, the DBWIN_BUFFER protocol on Windows).
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    // Everything captured so far, as wide text.
    std::wstring Text();

private:
    struct Impl;
    Impl* m_pImpl;
};

// UTF-8 form of a wide text, and back (for messages and comparisons).
std::string TestUtf8(const std::wstring& str);
std::wstring TestWide(const std::string& str);
// The text of a CString, for comparisons whose failures show both sides.
std::wstring TestText(const CString& str);

// The moment the tests fix the clock at, 2026-03-07 09:15:02.047 local time, and the
// timestamp that begins every line logged then.
extern const wchar_t TEST_STAMP[];
// Fixes the clock at that moment, or at the local time given (month 1 to 12), until the
// test ends (VeskTest releases it); the test fails when the platform has no such time.
void TestFixClock();
void TestFixClock(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                  int nMillis);

// Reads and writes the protected shared state of the loggers, as a host's derived class
// may. Never instantiated.
struct TestSharedState : CLogFile {
    static int Attached() { return m_nAttached; }
    static int FailureFlag() { return m_bFileExceptionThrown; }
    static void SetFailureFlag(int b) { m_bFileExceptionThrown = b; }
    static int PollCount() { return m_nLogPollMax; }
    static void SetPollCount(int n) { m_nLogPollMax = n; }
    static CRITICAL_SECTION* Lock() { return &m_csLogFileLock; }
    static const CString& LogFile() { return m_strLogFile; }
};

// Reads and writes the protected state of the component loggers, as a host's derived
// class may: the filter flags (component 0 to 99, element 100 unused), the switch, the
// component names and the count of component loggers. A test's own class may derive from
// it to reach more (the constructors are CLogFileExt's).
struct TestComponentState : CLogFileExt {
    using CLogFileExt::CLogFileExt;

    static bool Flag(int n) { return m_abLogComponentFilter[n]; }
    // The byte that holds flag n, as stored.
    static unsigned char FlagByte(int n) {
        return *reinterpret_cast<const unsigned char*>(&m_abLogComponentFilter[n]);
    }
    static void SetFlagByte(int n, unsigned char by) {
        *reinterpret_cast<unsigned char*>(&m_abLogComponentFilter[n]) = by;
    }
    static void SetAllFlags(bool b) {
        for (int i = 0; i < 100; ++i) m_abLogComponentFilter[i] = b;
    }
    static bool SwitchedOn() { return m_bLoggingSwitchedOn; }
    static std::wstring Name(int n) { return TestText(m_astrLogComponentNames[n]); }
    static int AttachedExt() { return m_nAttachedExt; }
    static CRITICAL_SECTION* ComponentLock() { return &m_csLogFileExtLock; }
};

// The two notice lines at the head of a trimmed log, as the file must hold them (written
// out here rather than taken from the library): the limit, then the old and the kept
// length in bytes.
std::string TestNotices(int nLimit, unsigned long long nOld, unsigned long long nKept);

class VeskTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Path of a file in this test's directory.
    std::wstring Path(const wchar_t* pszName) const;
    CString PathStr(const wchar_t* pszName) const { return CString(Path(pszName).c_str()); }
    // Points the shared log file at pszName in this test's directory (threshold and other
    // settings untouched) and returns its path.
    std::wstring UseLogFile(const CLogFile& logger, const wchar_t* pszName = L"test.log");
    // The content of a file in this test's directory as text (bytes taken as UTF-8).
    std::string Read(const std::wstring& strPath) const { return TestReadFile(strPath); }

    std::wstring m_strDir;
};
