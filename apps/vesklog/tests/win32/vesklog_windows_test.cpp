// vesklog.exe run as a process under Windows (wine): a log written by the DLL in code page
// 1252 read back as UTF-8, and the debugger output of another process.

#include <chrono>
#include <sstream>
#include <thread>

#include "TestProcess.h"
#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

namespace {

struct RESULT {
    int nStatus;
    std::string strOut;
    std::string strErr;
};

RESULT Vesklog(const std::vector<std::string>& args) {
    CTestProcess process;
    EXPECT_TRUE(process.Start(TestProgramPath("vesklog"), args, false));
    const int nStatus = process.Wait(60000);
    return {nStatus, process.Output(), process.Errors()};
}

// The test programs that read the debugger output take turns by this mutex (the test
// support's DebugOutputCapture takes it too), since there is one viewer at a time.
class CViewerTurn {
public:
    CViewerTurn() : m_hMutex(CreateMutexW(NULL, FALSE, L"VeskTestDebugOutputCapture")) {
        if (m_hMutex) WaitForSingleObject(m_hMutex, INFINITE);
    }
    ~CViewerTurn() {
        if (m_hMutex) {
            ReleaseMutex(m_hMutex);
            CloseHandle(m_hMutex);
        }
    }

private:
    HANDLE m_hMutex;
};

class VeskLogWindowsTest : public VeskTest {};

TEST_F(VeskLogWindowsTest, LogInCodePage1252ReadsBackAsUtf8) {
    // The prefix runs with code page 1252 (cmake/wine-run.sh fixes the locale); the test
    // means nothing under another one.
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI code page of this wine prefix is not 1252";
    const std::string strLog = TestUtf8(Path(L"text.log"));
    CTestProcess writer;
    ASSERT_TRUE(writer.Start(TestProgramPath("vesklog_writer"), {"text", strLog}, false));
    ASSERT_EQ(writer.Wait(60000), 0);
    // The file holds the code page's bytes: the euro sign is 0x80, the dash 0x96, the
    // snowman, which 1252 lacks, a question mark.
    const std::string bytes = TestReadFile(TestWide(strLog));
    EXPECT_NE(bytes.find("Gr\xFC\xDF"
                         "e aus K\xF6ln \x96 20 \x80\r\n"),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("snowman ?\r\n"), std::string::npos);

    const RESULT result = Vesklog({"--no-notices", strLog});
    EXPECT_EQ(result.nStatus, 0) << result.strErr;
    std::istringstream lines(result.strOut);
    std::vector<std::string> messages;
    for (std::string strLine; std::getline(lines, strLine);)
        messages.push_back(strLine.substr(strLine.find("[Text] ") + 7));
    const std::vector<std::string> expected = {
        "Gr\xC3\xBC\xC3\x9F"
        "e aus K\xC3\xB6ln \xE2\x80\x93 20 \xE2\x82\xAC",
        "na\xC3\xAFve caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D",
        "snowman ?",
    };
    EXPECT_EQ(messages, expected) << result.strOut;
    // Told otherwise, the same bytes read as another encoding: 0x96 and 0x80 are C1
    // controls in Latin-1, shown escaped.
    const RESULT latin = Vesklog({"--encoding", "latin1", "--grep", "20", strLog});
    EXPECT_NE(latin.strOut.find("K\xC3\xB6ln \\u0096 20 \\u0080"), std::string::npos)
        << latin.strOut;
}

TEST_F(VeskLogWindowsTest, DebugOutputOfAnotherProcessIsPrintedWithItsProcessId) {
    CViewerTurn turn;
    const std::wstring strGo = Path(L"go");
    CTestProcess writer;
    ASSERT_TRUE(
        writer.Start(TestProgramPath("vesklog_writer"), {"debug", "40", TestUtf8(strGo)}, false));
    const std::string strPid = std::to_string(writer.Pid());
    CTestProcess viewer;
    ASSERT_TRUE(viewer.Start(TestProgramPath("vesklog"),
                             {"--debug-output", "--pid", strPid, "--level", "WARN"}, false));
    // The writer's "ping" lines (errors) come until the viewer is seen to have them.
    ASSERT_TRUE(viewer.WaitForOutput("] ping", 60000)) << viewer.Errors();
    ASSERT_TRUE(TestWriteFile(strGo, "go"));
    ASSERT_EQ(writer.Wait(120000), 0);
    ASSERT_EQ(viewer.Wait(60000), 0) << viewer.Errors();

    // Lines of the writer only: its errors and warnings, each once, in order.
    std::vector<int> numbers;
    std::istringstream lines(viewer.Output());
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.compare(0, strPid.size() + 2, "[" + strPid + "]") != 0) continue;
        const size_t nAt = strLine.find("line ");
        if (nAt == std::string::npos) continue;
        EXPECT_NE(strLine.find("\t[Debug] line "), std::string::npos) << strLine;
        EXPECT_TRUE(strLine.find("\tERROR\t") != std::string::npos ||
                    strLine.find("\tWARN\t") != std::string::npos)
            << strLine;
        numbers.push_back(atoi(strLine.c_str() + nAt + 5));
    }
    std::vector<int> expected;
    for (int i = 1; i <= 40; ++i)
        if ((1 + i % 4) <= 2) expected.push_back(i);
    EXPECT_EQ(numbers, expected) << viewer.Output();
}

TEST_F(VeskLogWindowsTest, DebugOutputIsRefusedWhileAnotherViewerHoldsTheBuffer) {
    DebugOutputCapture capture;  // another viewer
    const RESULT result = Vesklog({"--debug-output"});
    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(result.strErr,
              "vesklog: another debugger output viewer is running (it holds the DBWIN_BUFFER); "
              "close it and try again\n");
    EXPECT_EQ(result.strOut, "");
}

// On Windows: a pipe ("\\.\pipe\NAME") is read as a stream, to the end
// its writer gives it, also with -f.
TEST_F(VeskLogWindowsTest, NamedPipeIsReadAsAStreamAlsoWhenFollowed) {
    const std::string strLines =
        "Mar 07 09:15:02.047\tWARN\tfirst\r\nMar 07 09:15:02.048\tINFO\tsecond\r\n";
    for (const bool bFollow : {false, true}) {
        SCOPED_TRACE(bFollow ? "-f" : "once");
        const std::wstring strPipe = L"\\\\.\\pipe\\vesklog-test-" +
                                     std::to_wstring(GetCurrentProcessId()) +
                                     (bFollow ? L"-follow" : L"-once");
        const HANDLE hPipe = CreateNamedPipeW(strPipe.c_str(), PIPE_ACCESS_OUTBOUND,
                                              PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, NULL);
        ASSERT_NE(hPipe, INVALID_HANDLE_VALUE);
        CTestProcess reader;
        std::vector<std::string> args = {TestUtf8(strPipe)};
        if (bFollow) args.insert(args.begin(), "-f");
        ASSERT_TRUE(reader.Start(TestProgramPath("vesklog"), args, false));
        const BOOL bConnected =
            ConnectNamedPipe(hPipe, NULL) || GetLastError() == ERROR_PIPE_CONNECTED;
        ASSERT_TRUE(bConnected);
        DWORD dwWritten = 0;
        ASSERT_TRUE(WriteFile(hPipe, strLines.data(), static_cast<DWORD>(strLines.size()),
                              &dwWritten, NULL));
        EXPECT_TRUE(reader.WaitForOutput("second\n", 30000)) << reader.Output();
        FlushFileBuffers(hPipe);
        DisconnectNamedPipe(hPipe);
        CloseHandle(hPipe);
        EXPECT_EQ(reader.Wait(30000), 0) << reader.Errors();
        EXPECT_EQ(reader.Output(),
                  "Mar 07 09:15:02.047\tWARN\tfirst\nMar 07 09:15:02.048\tINFO\tsecond\n");
    }
}

}  // namespace
