// vesklog as a process of its own on both targets (vesklog.exe under wine): files that are
// no logs and lines of any length end at once; messages of the library with line breaks
// and with terminal sequences; following from the last records.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "LineSplitter.h"
#include "TestProcess.h"
#include "support/VeskTest.h"

namespace {

struct RESULT {
    int nStatus;
    std::string strOut;
    std::string strErr;
    double dSeconds;
};

RESULT Vesklog(const std::vector<std::string>& args) {
    CTestProcess process;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(process.Start(TestProgramPath("vesklog"), args, false));
    const int nStatus = process.Wait(60000);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {nStatus, process.Output(), process.Errors(), elapsed.count()};
}

std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) lines.push_back(strLine);
    return lines;
}

std::string LogLine(int n) {
    char szLine[96];
    snprintf(szLine, sizeof(szLine), "Mar 07 09:15:%02d.000\tINFO\t[Test] line %06d\r\n", n % 60,
             n);
    return szLine;
}

class VeskLogProcessTest : public VeskTest {
protected:
    // The messages of vesklog_writer's "messages" mode, logged by the library.
    std::string WriteMessages() {
        const std::string strLog = TestUtf8(Path(L"messages.log"));
        CTestProcess writer;
        EXPECT_TRUE(writer.Start(TestProgramPath("vesklog_writer"), {"messages", strLog}, false));
        EXPECT_EQ(writer.Wait(60000), 0);
        return strLog;
    }
};

// A 6 MiB line and a 5 MB file of NUL bytes, which made vesklog spin
// forever, end at once, also with -f.
TEST_F(VeskLogProcessTest, LongLineAndFileOfNulBytesEndAtOnce) {
    const std::string strHead = "Dec 23 12:00:00.000\tINFO\t[B] ";
    const std::wstring strLong = Path(L"long.log");
    ASSERT_TRUE(TestWriteFile(strLong, strHead + std::string((6u << 20) - strHead.size(), 'x') +
                                           "\r\nDec 23 12:00:01.000\tINFO\t[B] after\r\n"));
    const std::wstring strZeros = Path(L"zeros");
    ASSERT_TRUE(TestWriteFile(strZeros, std::string(5000000, '\0')));

    const RESULT longLine = Vesklog({TestUtf8(strLong)});
    EXPECT_EQ(longLine.nStatus, 0);
    const std::vector<std::string> lines = Lines(longLine.strOut);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(),
              VESKLOG_LINE_CAP + std::string("...[vesklog: 6225920 bytes left out]").size());
    EXPECT_NE(lines[0].find("...[vesklog: " + std::to_string((6u << 20) - VESKLOG_LINE_CAP) +
                            " bytes left out]"),
              std::string::npos);
    EXPECT_EQ(lines[1], "Dec 23 12:00:01.000\tINFO\t[B] after");

    const RESULT zeros = Vesklog({TestUtf8(strZeros)});
    EXPECT_EQ(zeros.nStatus, 0);
    EXPECT_EQ(zeros.strOut.size(),
              VESKLOG_LINE_CAP * 4 + std::string("...[vesklog: 4934464 bytes left out]\n").size());
    EXPECT_NE(zeros.strErr.find("not a VeskLib log?"), std::string::npos) << zeros.strErr;

    // Following, until the end of another process (a vesklog that follows a file of its own
    // until it is killed): the file is taken at once, and the last look ends it.
    CTestProcess other;
    ASSERT_TRUE(TestWriteFile(Path(L"other.log"), ""));
    ASSERT_TRUE(
        other.Start(TestProgramPath("vesklog"), {"-f", TestUtf8(Path(L"other.log"))}, false));
    CTestProcess follower;
    ASSERT_TRUE(follower.Start(
        TestProgramPath("vesklog"),
        {"-f", "-s", "0.05", "--pid", std::to_string(other.Pid()), TestUtf8(strZeros)}, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    other.Kill();
    EXPECT_EQ(follower.Wait(30000), 0) << follower.Errors();
    EXPECT_EQ(follower.Output(), zeros.strOut);
    std::cout << "[ figures  ] 6 MiB line " << longLine.dSeconds << " s, 5 MB of NUL bytes "
              << zeros.dSeconds << " s" << std::endl;
    EXPECT_LT(longLine.dSeconds, 20.0);
    EXPECT_LT(zeros.dSeconds, 20.0);
}

// LogError(L"first part\nsecond part with timeout") is found by --grep timeout, as
// one record.
TEST_F(VeskLogProcessTest, MessageOfTheLibraryWithLineBreaksIsOneRecord) {
    const std::string strLog = WriteMessages();
    const RESULT grep = Vesklog({"--grep", "timeout", strLog});
    EXPECT_EQ(grep.nStatus, 0) << grep.strErr;
    const std::vector<std::string> lines = Lines(grep.strOut);
    ASSERT_EQ(lines.size(), 2u) << grep.strOut;
    EXPECT_NE(lines[0].find("\tERROR\t[Messages] first part"), std::string::npos);
    EXPECT_EQ(lines[1], "second part with timeout");
    const RESULT json = Vesklog({"--json", "--level", "ERROR", strLog});
    ASSERT_EQ(Lines(json.strOut).size(), 1u) << json.strOut;
    EXPECT_EQ(nlohmann::json::parse(json.strOut)["message"],
              "first part\nsecond part with timeout");
}

// A message that holds an OSC sequence reaches the terminal escaped.
TEST_F(VeskLogProcessTest, SequencesInAMessageAreShownEscaped) {
    const std::string strLog = WriteMessages();
    const RESULT run = Vesklog({"--level", "WARN", "--color=always", strLog});
    EXPECT_EQ(run.nStatus, 0);
    const std::vector<std::string> lines = Lines(run.strOut);
    ASSERT_EQ(lines.size(), 3u) << run.strOut;
    EXPECT_NE(lines[2].find("[Messages] retitle \\x1b]0;PWNED\\x07 and \\x1b[31mred\\x1b[0m"),
              std::string::npos)
        << lines[2];
    // The only escape sequences are the colours of vesklog itself.
    std::string strRest = run.strOut;
    for (const std::string strOwn : {"\x1b[31m", "\x1b[33m", "\x1b[0m"})
        for (size_t nAt; (nAt = strRest.find(strOwn)) != std::string::npos;)
            strRest.erase(nAt, strOwn.size());
    EXPECT_EQ(strRest.find('\x1b'), std::string::npos);
    EXPECT_EQ(strRest.find('\x07'), std::string::npos);
    const RESULT raw = Vesklog({"--raw", "--grep", "retitle", strLog});
    EXPECT_NE(raw.strOut.find("\x1b]0;PWNED\x07"), std::string::npos);
}

// Following starts at the last 10 records, or where -n says, and goes on.
TEST_F(VeskLogProcessTest, FollowStartsAtTheLastRecordsAndGoesOn) {
    const std::wstring strLog = Path(L"follow.log");
    std::string bytes;
    for (int i = 1; i <= 30; ++i) bytes += LogLine(i);
    ASSERT_TRUE(TestWriteFile(strLog, bytes));
    int nLast = 30;  // the last line in the file
    const auto Append = [&]() {
        std::ofstream out(std::filesystem::path(strLog), std::ios::binary | std::ios::app);
        out << LogLine(++nLast);
    };
    const auto Numbers = [](const std::string& strOut) {
        std::vector<int> numbers;
        for (const std::string& strLine : Lines(strOut))
            numbers.push_back(atoi(strLine.c_str() + strLine.find("line ") + 5));
        return numbers;
    };
    const auto Wanted = [](int n) {
        char szLine[32];
        snprintf(szLine, sizeof(szLine), "line %06d\n", n);
        return std::string(szLine);
    };
    // -f alone: the last 10; -n 3: the last 3; -n +25: from the 25th on.
    for (const std::string strLines : {"", "3", "+25"}) {
        SCOPED_TRACE("-n '" + strLines + "'");
        std::vector<std::string> args = {"-f", "-s", "0.05", TestUtf8(strLog)};
        if (!strLines.empty()) args.insert(args.begin() + 1, {"-n", strLines});
        CTestProcess follower;
        ASSERT_TRUE(follower.Start(TestProgramPath("vesklog"), args, false));
        const int nFirst = strLines.empty() ? nLast - 9 : strLines == "3" ? nLast - 2 : 25;
        ASSERT_TRUE(follower.WaitForOutput(Wanted(nLast), 60000)) << follower.Output();
        Append();
        ASSERT_TRUE(follower.WaitForOutput(Wanted(nLast), 60000)) << follower.Output();
        std::vector<int> expected;
        for (int i = nFirst; i <= nLast; ++i) expected.push_back(i);
        EXPECT_EQ(Numbers(follower.Output()), expected) << follower.Output();
        follower.Kill();
    }
    // -n 0: only what comes after the start. Lines are appended until one is printed.
    CTestProcess follower;
    ASSERT_TRUE(follower.Start(TestProgramPath("vesklog"),
                               {"-f", "-n", "0", "-s", "0.05", TestUtf8(strLog)}, false));
    const int nBefore = nLast;
    bool bPrinted = false;
    for (int i = 0; i < 30 && !bPrinted; ++i) {
        Append();
        bPrinted = follower.WaitForOutput(Wanted(nLast), 2000);
    }
    ASSERT_TRUE(bPrinted) << follower.Output();
    const std::vector<int> numbers = Numbers(follower.Output());
    ASSERT_FALSE(numbers.empty());
    EXPECT_GT(numbers.front(), nBefore);
    EXPECT_EQ(numbers.back(), nLast);
    EXPECT_EQ(numbers.size(), static_cast<size_t>(numbers.back() - numbers.front() + 1));
}

}  // namespace
