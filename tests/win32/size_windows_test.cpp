// The size control where only Windows shows it: a log held open by another handle, and a
// new file of a trim that another handle holds. (The read-only log is tested natively: under
// wine run as root the read-only attribute does not stop writing.)

#include <string>

#include "platform/hooks/TestHooks.h"
#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

namespace {

using SizeState = TestSharedState;

// 4000 bytes of lines of 100 bytes.
std::string Lines() {
    std::string content;
    while (content.size() < 4000) content += std::string(98, 'x') + "\r\n";
    return content;
}

std::string Bytes(const CString& strLine) { return TestUtf8(std::wstring(strLine)); }

// Opens a second handle on a file, with the share mode given; closed with the object.
class CHeld {
public:
    CHeld(const std::wstring& strPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation)
        : m_hFile(CreateFileW(strPath.c_str(), dwAccess, dwShare, NULL, dwCreation,
                              FILE_ATTRIBUTE_NORMAL, NULL)) {}
    ~CHeld() { Release(); }
    bool IsHeld() const { return m_hFile != INVALID_HANDLE_VALUE; }
    void Release() {
        if (IsHeld()) CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_hFile;
};

}  // namespace

class SizeWindowsTest : public VeskTest {
protected:
    std::wstring TrimPath(const std::wstring& strLog) const { return strLog + L".trim"; }
};

TEST_F(SizeWindowsTest, LogHeldByAnotherHandleIsLeftAlone) {
    // While another handle holds the log, the check cannot open it and the appender drops
    // the line; once it is released the next check trims.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = Lines();
    ASSERT_TRUE(TestWriteFile(strLog, old));
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
    VeskTestResetFileFailure();
    CHeld held(strLog, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
               OPEN_EXISTING);
    ASSERT_TRUE(held.IsHeld());
    logger.LogError(L"dropped");
    EXPECT_EQ(SizeState::PollCount(), 0);
    EXPECT_EQ(SizeState::FailureFlag(), 0);
    EXPECT_EQ(VeskTestFileFailureCount(), 0);
    EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
    held.Release();
    EXPECT_EQ(TestReadFile(strLog), old);

    SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
    const CString line = logger.LogError(L"trims");
    EXPECT_EQ(TestReadFile(strLog), TestNotices(1, 4000, 3000) + old.substr(1000) + Bytes(line));
    EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
}

TEST_F(SizeWindowsTest, NewFileHeldByAnotherHandleLeavesTheLog) {
    // A new file that cannot be removed or written (another handle holds it) means no trim:
    // the log stays as it was, nothing is reported, and the line is appended.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = Lines();
    ASSERT_TRUE(TestWriteFile(strLog, old));
    CHeld held(TrimPath(strLog), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(held.IsHeld());
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
    VeskTestResetFileFailure();
    const CString line = logger.LogError(L"appended");
    EXPECT_EQ(SizeState::FailureFlag(), 0);
    EXPECT_EQ(VeskTestFileFailureCount(), 0);
    EXPECT_EQ(TestReadFile(strLog), old + Bytes(line));
    held.Release();

    // The next check removes the file that was held, and trims.
    SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
    const std::string before = TestReadFile(strLog);
    const CString next = logger.LogError(L"trims");
    const size_t nCut = before.find('\n', before.size() / 4 - 1) + 1;
    EXPECT_EQ(TestReadFile(strLog), TestNotices(1, before.size(), before.size() - nCut) +
                                        before.substr(nCut) + Bytes(next));
    EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
}
