// TestOperations.h: the logging operations as a table, for tests that run each of them the
// same way. Every row calls one overload, pinned down by its member pointer, with the
// format "Pressure %d bar" or the string resource IDS_TEST_PRESSURE of the same text, and
// the value 42; the rows of Log pass the level TEST_OPERATION_LOG_LEVEL.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/VeskTest.h"

// What every row logs, and the level the rows of Log pass.
const wchar_t TEST_OPERATION_MESSAGE[] = L"Pressure 42 bar";
const int TEST_OPERATION_LOG_LEVEL = CLogFile::LOG_WARNING;

template <class TLogger>
struct TestOperation {
    std::string strName;  // the overload, e.g. "LogInfo(nID)"
    // One of CLogFile's 14 operations (virtual, gated on a component logger's own
    // component); else one of CLogFileExt's that take the component number first.
    bool bVirtual;
    int nLevel;
    // Calls the operation on the logger; nComponent is passed to the forms that take one.
    std::function<CString(const TLogger&, int nComponent)> call;
};

// The line a row gives at TEST_STAMP for its level and a logger with prefix strPrefix
// (its brackets included; empty for none).
inline std::wstring TestOperationLine(int nLevel, const std::wstring& strPrefix) {
    std::wstring line = std::wstring(TEST_STAMP) + CLogFile::LOG_LEVEL_MESSAGES[nLevel] + L"\t";
    if (!strPrefix.empty()) line += strPrefix + L" ";
    return line + TEST_OPERATION_MESSAGE + L"\r\n";
}

// The overloads by their parameters: a format or a resource number, after a level or a
// component number (Int), after a component number and a level (IntInt).
template <class TLogger>
using TestFormatOp = CString (TLogger::*)(const wchar_t*, ...) const;
template <class TLogger>
using TestResourceOp = CString (TLogger::*)(UINT, ...) const;
template <class TLogger>
using TestIntFormatOp = CString (TLogger::*)(int, const wchar_t*, ...) const;
template <class TLogger>
using TestIntResourceOp = CString (TLogger::*)(int, UINT, ...) const;
using TestIntIntFormatOp = CString (CLogFileExt::*)(int, int, const wchar_t*, ...) const;
using TestIntIntResourceOp = CString (CLogFileExt::*)(int, int, UINT, ...) const;

const UINT TEST_PRESSURE_ID = static_cast<UINT>(IDS_TEST_PRESSURE);

// The two rows of a fixed-level operation of CLogFile's: with a format, with a resource.
template <class TLogger>
void TestAddFixedLevel(std::vector<TestOperation<TLogger>>& ops, const std::string& strName,
                       int nLevel, TestFormatOp<TLogger> pfnFormat,
                       TestResourceOp<TLogger> pfnResource) {
    ops.push_back({strName + "(pszFormat)", true, nLevel, [pfnFormat](const TLogger& l, int) {
                       return (l.*pfnFormat)(L"Pressure %d bar", 42);
                   }});
    ops.push_back({strName + "(nID)", true, nLevel, [pfnResource](const TLogger& l, int) {
                       return (l.*pfnResource)(TEST_PRESSURE_ID, 42);
                   }});
}

// The two rows of a fixed-level operation with a component number (CLogFileExt).
inline void TestAddComponentFixedLevel(std::vector<TestOperation<CLogFileExt>>& ops,
                                       const std::string& strName, int nLevel,
                                       TestIntFormatOp<CLogFileExt> pfnFormat,
                                       TestIntResourceOp<CLogFileExt> pfnResource) {
    ops.push_back({strName + "(nComponent, pszFormat)", false, nLevel,
                   [pfnFormat](const CLogFileExt& l, int n) {
                       return (l.*pfnFormat)(n, L"Pressure %d bar", 42);
                   }});
    ops.push_back(
        {strName + "(nComponent, nID)", false, nLevel, [pfnResource](const CLogFileExt& l, int n) {
             return (l.*pfnResource)(n, TEST_PRESSURE_ID, 42);
         }});
}

// CLogFile's 14 operations (Log with a level, and the six fixed levels, each with a format
// and with a resource number) as TLogger has them: CLogFile's own, or CLogFileExt's
// overrides.
template <class TLogger>
std::vector<TestOperation<TLogger>> TestLoggerOperations() {
    std::vector<TestOperation<TLogger>> ops;
    const TestIntFormatOp<TLogger> pfnLogFormat = &TLogger::Log;
    const TestIntResourceOp<TLogger> pfnLogResource = &TLogger::Log;
    ops.push_back({"Log(nLevel, pszFormat)", true, TEST_OPERATION_LOG_LEVEL,
                   [pfnLogFormat](const TLogger& l, int) {
                       return (l.*pfnLogFormat)(TEST_OPERATION_LOG_LEVEL, L"Pressure %d bar", 42);
                   }});
    ops.push_back({"Log(nLevel, nID)", true, TEST_OPERATION_LOG_LEVEL,
                   [pfnLogResource](const TLogger& l, int) {
                       return (l.*pfnLogResource)(TEST_OPERATION_LOG_LEVEL, TEST_PRESSURE_ID, 42);
                   }});
    TestAddFixedLevel<TLogger>(ops, "LogDebug", CLogFile::LOG_DEBUG, &TLogger::LogDebug,
                               &TLogger::LogDebug);
    TestAddFixedLevel<TLogger>(ops, "LogFunction", CLogFile::LOG_FUNCTION, &TLogger::LogFunction,
                               &TLogger::LogFunction);
    TestAddFixedLevel<TLogger>(ops, "LogInfo", CLogFile::LOG_INFO, &TLogger::LogInfo,
                               &TLogger::LogInfo);
    TestAddFixedLevel<TLogger>(ops, "LogWarning", CLogFile::LOG_WARNING, &TLogger::LogWarning,
                               &TLogger::LogWarning);
    TestAddFixedLevel<TLogger>(ops, "LogError", CLogFile::LOG_ERROR, &TLogger::LogError,
                               &TLogger::LogError);
    TestAddFixedLevel<TLogger>(ops, "LogCritical", CLogFile::LOG_CRITICAL, &TLogger::LogCritical,
                               &TLogger::LogCritical);
    return ops;
}

// CLogFileExt's 28 operations: the 14 above and the 14 that take a component number first.
inline std::vector<TestOperation<CLogFileExt>> TestComponentOperations() {
    std::vector<TestOperation<CLogFileExt>> ops = TestLoggerOperations<CLogFileExt>();
    const TestIntIntFormatOp pfnLogFormat = &CLogFileExt::Log;
    const TestIntIntResourceOp pfnLogResource = &CLogFileExt::Log;
    ops.push_back({"Log(nComponent, nLevel, pszFormat)", false, TEST_OPERATION_LOG_LEVEL,
                   [pfnLogFormat](const CLogFileExt& l, int n) {
                       return (l.*pfnLogFormat)(n, TEST_OPERATION_LOG_LEVEL, L"Pressure %d bar",
                                                42);
                   }});
    ops.push_back({"Log(nComponent, nLevel, nID)", false, TEST_OPERATION_LOG_LEVEL,
                   [pfnLogResource](const CLogFileExt& l, int n) {
                       return (l.*pfnLogResource)(n, TEST_OPERATION_LOG_LEVEL, TEST_PRESSURE_ID,
                                                  42);
                   }});
    TestAddComponentFixedLevel(ops, "LogDebug", CLogFile::LOG_DEBUG, &CLogFileExt::LogDebug,
                               &CLogFileExt::LogDebug);
    TestAddComponentFixedLevel(ops, "LogFunction", CLogFile::LOG_FUNCTION,
                               &CLogFileExt::LogFunction, &CLogFileExt::LogFunction);
    TestAddComponentFixedLevel(ops, "LogInfo", CLogFile::LOG_INFO, &CLogFileExt::LogInfo,
                               &CLogFileExt::LogInfo);
    TestAddComponentFixedLevel(ops, "LogWarning", CLogFile::LOG_WARNING, &CLogFileExt::LogWarning,
                               &CLogFileExt::LogWarning);
    TestAddComponentFixedLevel(ops, "LogError", CLogFile::LOG_ERROR, &CLogFileExt::LogError,
                               &CLogFileExt::LogError);
    TestAddComponentFixedLevel(ops, "LogCritical", CLogFile::LOG_CRITICAL,
                               &CLogFileExt::LogCritical, &CLogFileExt::LogCritical);
    return ops;
}
