// What the registry holds after the failure report, step by step. The test gives its process
// a registry of its own first: HKEY_LOCAL_MACHINE is mapped (RegOverridePredefKey) to a new,
// empty key under HKEY_CURRENT_USER, so that the report, made on the real registry through
// the real calls, stores its values there and nowhere else, and a value that is missing
// means that this process did not store it. A step that fails (made to fail at the platform's
// substitution point) leaves the values of the steps before it, and nothing after it.

#include <string>

#include "platform/hooks/TestHooks.h"
#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

namespace {

const wchar_t EVENT_SOURCE_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
    L"CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2";

// The value's type and bytes as "type:bytes in hex", or "missing".
std::string Value(const wchar_t* pszSubKey, const wchar_t* pszName) {
    unsigned char buffer[256];
    unsigned long nType = 0;
    const int nSize = VeskTestQueryRegistryValue(pszSubKey, pszName, &nType, buffer,
                                                 static_cast<int>(sizeof(buffer)));
    if (nSize < 0) return "missing";
    std::string out = std::to_string(nType) + ":";
    static const char s_szHex[] = "0123456789abcdef";
    for (int i = 0; i < nSize; ++i) {
        out += s_szHex[buffer[i] >> 4];
        out += s_szHex[buffer[i] & 15];
    }
    return out;
}

// "%SystemRoot%\System\CLogFile" in UTF-16LE with its zero (58 bytes), as REG_EXPAND_SZ.
std::string MessageFileValue() {
    std::string out = "2:";
    const char szText[] = "%SystemRoot%\\System\\CLogFile";
    static const char s_szHex[] = "0123456789abcdef";
    for (size_t i = 0; i < sizeof(szText); ++i) {
        out += s_szHex[static_cast<unsigned char>(szText[i]) >> 4];
        out += s_szHex[static_cast<unsigned char>(szText[i]) & 15];
        out += "00";
    }
    return out;
}

const char TYPES_VALUE[] = "4:07000000";  // REG_DWORD 7

struct StoreCase {
    const char* pszName;
    const wchar_t* pszFailingCall;
    bool bMessageFile;
    bool bTypes;
};

const StoreCase STORE_CASES[] = {
    {"Complete", NULL, true, true},
    {"CreateKeyFails", L"RegCreateKeyW", false, false},
    {"MessageFileFails", L"RegSetValueExW EventMessageFile", false, false},
    {"TypesFails", L"RegSetValueExW TypesSupported", true, false},
    {"RegisterSourceFails", L"RegisterEventSourceW", true, true},
};

}  // namespace

class EventLogStoreTest : public VeskTest, public ::testing::WithParamInterface<StoreCase> {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        m_strRoot = L"Software\\VeskLibTest\\Store" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_strRoot.c_str(), 0, NULL, 0, KEY_ALL_ACCESS,
                                  NULL, &m_hRoot, NULL),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_hRoot), ERROR_SUCCESS);
        VeskTestResetEventLog();
    }
    void TearDown() override {
        VeskTestResetEventLog();
        if (m_hRoot != NULL) {
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, NULL);
            RegCloseKey(m_hRoot);
            RegDeleteTreeW(HKEY_CURRENT_USER, m_strRoot.c_str());
            // The parent too, once no other test's process has a key in it.
            RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VeskLibTest");
        }
        VeskTest::TearDown();
    }

    std::wstring m_strRoot;
    HKEY m_hRoot = NULL;
};

TEST_P(EventLogStoreTest, HoldsWhatTheReportStored) {
    const StoreCase& c = GetParam();
    ASSERT_EQ(Value(EVENT_SOURCE_KEY, L"EventMessageFile"), "missing");  // a registry of its own
    VeskTestFailEventLogCall(c.pszFailingCall);
    CLogFile logger;
    logger.UpdateLogFile(CString(L"Z:\\dev\\full"));
    logger.LogError(L"does not fit");

    EXPECT_EQ(Value(EVENT_SOURCE_KEY, L"EventMessageFile"),
              c.bMessageFile ? MessageFileValue() : std::string("missing"));
    EXPECT_EQ(Value(EVENT_SOURCE_KEY, L"TypesSupported"),
              c.bTypes ? std::string(TYPES_VALUE) : std::string("missing"));
}

INSTANTIATE_TEST_SUITE_P(Steps, EventLogStoreTest, ::testing::ValuesIn(STORE_CASES),
                         [](const ::testing::TestParamInfo<StoreCase>& info) {
                             return std::string(info.param.pszName);
                         });
