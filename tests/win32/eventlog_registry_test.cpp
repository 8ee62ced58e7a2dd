// The event source's registration as the Windows registry really holds it after a file
// failure, read back with RegQueryValueExW. The failure is a real one: a write to the
// Unix /dev/full, which wine reaches through drive Z: (the root of the Unix file system).

#include <string>

#include "platform/hooks/TestHooks.h"
#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

namespace {

const wchar_t EVENT_SOURCE_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
    L"CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2";

struct Value {
    LONG nResult;
    DWORD dwType;
    std::string data;
};

Value Query(HKEY hKey, const wchar_t* pszName) {
    Value value = {ERROR_SUCCESS, REG_NONE, std::string()};
    DWORD cbData = 0;
    value.nResult = RegQueryValueExW(hKey, pszName, NULL, &value.dwType, NULL, &cbData);
    if (value.nResult != ERROR_SUCCESS) return value;
    value.data.assign(cbData, '\0');
    value.nResult = RegQueryValueExW(hKey, pszName, NULL, &value.dwType,
                                     reinterpret_cast<BYTE*>(&value.data[0]), &cbData);
    value.data.resize(cbData);
    return value;
}

}  // namespace

class EventLogRegistryTest : public VeskTest {};

TEST_F(EventLogRegistryTest, FailureWritesTheSourceRegistration) {
    // The registry is shared by the test programs running at the same time, whose reports
    // store the same values: the key is not removed first, only read after the report.
    VeskTestResetFileFailure();
    VeskTestResetEventLog();
    CLogFile logger;
    logger.UpdateLogFile(CString(L"Z:\\dev\\full"));
    logger.LogError(L"does not fit");
    ASSERT_EQ(VeskTestFileFailureCount(), 1);
    ASSERT_EQ(VeskTestEventCount(), 1);  // this report reached its end

    HKEY hKey = NULL;

    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, EVENT_SOURCE_KEY, 0, KEY_QUERY_VALUE, &hKey),
              ERROR_SUCCESS);
    const Value messageFile = Query(hKey, L"EventMessageFile");
    ASSERT_EQ(messageFile.nResult, ERROR_SUCCESS);
    EXPECT_EQ(messageFile.dwType, static_cast<DWORD>(REG_EXPAND_SZ));
    const wchar_t szExpected[] = L"%SystemRoot%\\System\\CLogFile";
    static_assert(sizeof(szExpected) == 58, "29 UTF-16 characters with the terminator");
    EXPECT_EQ(messageFile.data,
              std::string(reinterpret_cast<const char*>(szExpected), sizeof(szExpected)));

    const Value types = Query(hKey, L"TypesSupported");
    ASSERT_EQ(types.nResult, ERROR_SUCCESS);
    EXPECT_EQ(types.dwType, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(types.data, std::string("\x07\x00\x00\x00", 4));
    RegCloseKey(hKey);
}
