// vesklog run as a process natively: the encodings of real logs as they reach a pipe,
// standard input, and the debugger output, which only Windows has.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "LineTime.h"
#include "TestProcess.h"
#include "support/VeskTest.h"

namespace {

// Starts the vesklog program as a child process with files, pipes and FIFOs made for each test,
// and checks its exit status and the exact bytes it prints. Most tests go through Vesklog(), which
// runs the program to its end and hands back status, output and errors together. The FIFO and
// shell tests drive CTestProcess themselves, because they must act while the program runs or need
// bash to set up its input. Expected text is UTF-8 with a bare line feed, even where the log has
// CR LF.
struct RESULT {
    int nStatus;
    std::string strOut;
    std::string strErr;
};

// strInput is the path of a file whose content becomes standard input, not the text itself. Left
// empty, no input is set up at all.
RESULT Vesklog(const std::vector<std::string>& args, const std::string& strInput = "") {
    CTestProcess process;
    if (!strInput.empty()) process.SetInput(strInput);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(process.Start(TestProgramPath("vesklog"), args, false));
    const int nStatus = process.Wait(60000);
    return {nStatus, process.Output(), process.Errors()};
}

class VeskLogNativeTest : public VeskTest {};

TEST_F(VeskLogNativeTest, InvalidUtf8ByteIsShownAsTheReplacementCharacter) {
    const std::wstring strLog = Path(L"bad.log");
    // The two bytes E2 82 begin a three-byte sequence that never ends. They give one replacement
    // character together, as the single FF does, while the valid C3 A9 passes unchanged.
    ASSERT_TRUE(TestWriteFile(
        strLog, "Mar 07 09:15:02.047\tINFO\tbad \xFF byte, cut \xE2\x82 and ok \xC3\xA9\r\n"));
    const RESULT result = Vesklog({TestUtf8(strLog)});
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(
        result.strOut,
        "Mar 07 09:15:02.047\tINFO\tbad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD and ok \xC3\xA9\n");
}

TEST_F(VeskLogNativeTest, LogOfTheLibraryReadsBackAsItsText) {
    const std::string strLog = TestUtf8(Path(L"text.log"));
    CTestProcess writer;
    ASSERT_TRUE(writer.Start(TestProgramPath("vesklog_writer"), {"text", strLog}, false));
    // The writer must have ended before the log is read, so that all its messages are in the file.
    ASSERT_EQ(writer.Wait(60000), 0);
    const RESULT result = Vesklog({"--json", strLog});
    // The literal is split after \x9F because the following "e" would otherwise be taken as
    // another digit of the hex escape.
    EXPECT_NE(result.strOut.find("\"message\":\"Gr\xC3\xBC\xC3\x9F"
                                 "e aus K\xC3\xB6ln \xE2\x80\x93 20 \xE2\x82\xAC\""),
              std::string::npos)
        << result.strOut;
    EXPECT_NE(result.strOut.find(
                  "\"message\":\"na\xC3\xAFve caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D\""),
              std::string::npos);
    EXPECT_NE(result.strOut.find("\"message\":\"snowman \xE2\x98\x83\""), std::string::npos);
}

// pszBytes is the message as stored in the log, in the named encoding; pszText is the same message
// as vesklog must print it, in UTF-8.
struct ENCODING_CASE {
    const char* pszEncoding;
    const char* pszBytes;
    const char* pszText;
};

TEST_F(VeskLogNativeTest, EncodingCanBeGiven) {
    // Byte 80 shows that the name really selects the table: under cp1252 it is the euro sign,
    // under latin1 a control character. The utf-8 row shows that naming the default still replaces
    // invalid bytes.
    const ENCODING_CASE cases[] = {
        // U+0081 and U+0080 are C1 controls: shown escaped.
        {"cp1252", "\x80 \x96 \xE9 \x81", "\xE2\x82\xAC \xE2\x80\x93 \xC3\xA9 \\u0081"},
        {"windows-1252", "\x9C", "\xC5\x93"},
        {"latin1", "\x80\xE9", "\\u0080\xC3\xA9"},
        {"ISO-8859-15", "\xA4", "\xE2\x82\xAC"},
        {"utf-8", "\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},
    };
    for (const ENCODING_CASE& c : cases) {
        SCOPED_TRACE(c.pszEncoding);
        const std::wstring strLog = Path(L"encoded.log");
        ASSERT_TRUE(TestWriteFile(
            strLog, std::string("Mar 07 09:15:02.047\tINFO\t") + c.pszBytes + "\r\n"));
        const RESULT result = Vesklog({"--encoding", c.pszEncoding, TestUtf8(strLog)});
        EXPECT_EQ(result.strOut, std::string("Mar 07 09:15:02.047\tINFO\t") + c.pszText + "\n");
    }
}

// iconv knows UTF-16, but its lines cannot be found by their line feed bytes.
TEST_F(VeskLogNativeTest, EncodingThatDoesNotKeepAsciiIsRefused) {
    const std::wstring strLog = Path(L"utf16.log");
    // The log is plain ASCII, so the refusal can only come from the encoding's name, not from the
    // content.
    ASSERT_TRUE(TestWriteFile(strLog, "Mar 07 09:15:02.047\tINFO\tx\r\n"));
    for (const char* pszEncoding : {"utf-16", "UTF-16LE", "UTF-32", "UTF-7", "EBCDIC-US"}) {
        SCOPED_TRACE(pszEncoding);
        const RESULT result = Vesklog({"--encoding", pszEncoding, TestUtf8(strLog)});
        EXPECT_EQ(result.nStatus, 2);
        EXPECT_EQ(result.strOut, "");
        EXPECT_NE(result.strErr.find(std::string("vesklog: --encoding: '") + pszEncoding +
                                     "' does not keep ASCII as it is"),
                  std::string::npos)
            << result.strErr;
    }
}

TEST_F(VeskLogNativeTest, StandardInputIsReadWithoutAFile) {
    const std::wstring strLog = Path(L"input.log");
    // The second line has no line end on purpose: the end of input must complete it, and it is
    // printed with a line feed.
    ASSERT_TRUE(
        TestWriteFile(strLog, "Mar 07 09:15:02.047\tWARN\tw\r\nMar 07 09:15:02.048\tINFO\ti"));
    EXPECT_EQ(Vesklog({"--level", "WARN"}, TestUtf8(strLog)).strOut,
              "Mar 07 09:15:02.047\tWARN\tw\n");
    const RESULT all = Vesklog({"-"}, TestUtf8(strLog));
    EXPECT_EQ(all.strOut, "Mar 07 09:15:02.047\tWARN\tw\nMar 07 09:15:02.048\tINFO\ti\n");
    // Status 1 means that no record matched, as distinct from 2 for refused arguments.
    EXPECT_EQ(Vesklog({"--level", "CRIT"}, TestUtf8(strLog)).nStatus, 1);
}

// The instant a line's time stands for, in a zone set for the test's own process (the
// texts of --json are tested through the program on both targets: vesklog_time_test.cpp).
TEST_F(VeskLogNativeTest, LineInstantIsTheUtcTimeOfTheLocalTime) {
    const char* pszOld = getenv("TZ");
    const std::string strOld = pszOld ? pszOld : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const long long tModified = 1793534400;  // 2026-11-01 12:00:00 UTC
    struct CASE {
        VESKLOG_TIME time;
        long long nYear;
        int nOffsetMinutes;
        long long nUtcMillis;
    };
    const CASE cases[] = {
        // 2026-03-29 03:00:00.000 CEST is 01:00:00 UTC.
        {{3, 29, 3 * 3600 * 1000}, 2026, 120, 1774746000000LL},
        // 2026-10-25 02:30:00.250, the first of the two: CEST, 00:30:00.250 UTC.
        {{10, 25, (2 * 3600 + 30 * 60) * 1000 + 250}, 2026, 120, 1792888200250LL},
        // 2026-10-25 03:30:00.000 CET is 02:30:00 UTC.
        {{10, 25, (3 * 3600 + 30 * 60) * 1000}, 2026, 60, 1792895400000LL},
        // A day after the file's date: the year before.
        {{11, 2, 0}, 2025, 60, 1762038000000LL},
    };
    for (const CASE& c : cases) {
        VESKLOG_LINE_INSTANT instant;
        ASSERT_TRUE(VeskLineInstant(c.time, tModified, instant));
        EXPECT_EQ(instant.nYear, c.nYear);
        EXPECT_EQ(instant.nOffsetMinutes, c.nOffsetMinutes);
        EXPECT_EQ(instant.nUtcMillis, c.nUtcMillis) << c.time.nMonth << " " << c.time.nDay;
    }
    if (pszOld)
        setenv("TZ", strOld.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// A file without read permission is named with the system's reason and no usage (as root,
// which may read it, it is read).
TEST_F(VeskLogNativeTest, UnreadableFileIsNamedWithoutTheUsage) {
    const std::wstring strLog = Path(L"closed.log");
    ASSERT_TRUE(TestWriteFile(strLog, "Mar 07 09:15:02.047\tWARN\tw\r\n"));
    ASSERT_EQ(chmod(TestUtf8(strLog).c_str(), 0), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{TestUtf8(strLog)}, {"-f", TestUtf8(strLog)}}) {
        if (geteuid() == 0 && args.size() > 1) continue;  // root follows it for good
        const RESULT result = Vesklog(args);
        if (geteuid() == 0) {
            EXPECT_EQ(result.nStatus, 0) << result.strErr;
            EXPECT_EQ(result.strOut, "Mar 07 09:15:02.047\tWARN\tw\n");
            continue;
        }
        EXPECT_EQ(result.nStatus, 2);
        EXPECT_EQ(result.strErr, "vesklog: " + TestUtf8(strLog) + ": Permission denied\n");
    }
}

// The options of a manual as man shows it (the tags of the OPTIONS section, indented 7) or
// as --help does (indented 6): "-f,--follow", "--app NAME", in their order, each with the
// words of its description.
std::vector<std::pair<std::string, std::string>> OptionsOf(const std::string& strText,
                                                           size_t nIndent) {
    std::vector<std::pair<std::string, std::string>> options;
    bool bOptions = false;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) {
        if (!strLine.empty() && strLine[0] != ' ') {
            bOptions = strLine == "OPTIONS";
            continue;
        }
        if (!bOptions) continue;
        const size_t nText = strLine.find_first_not_of(' ');
        if (nText == std::string::npos) continue;
        std::string strRest = strLine.substr(nText);
        if (nText == nIndent && strRest[0] == '-') {
            // The tag up to two blanks, its names joined by commas alone.
            const size_t nGap = strRest.find("  ");
            std::string strTag = strRest.substr(0, nGap);
            for (size_t nAt; (nAt = strTag.find(", ")) != std::string::npos;)
                strTag.erase(nAt + 1, 1);
            options.push_back({strTag, ""});
            strRest = nGap == std::string::npos ? "" : strRest.substr(nGap);
        } else if (nText <= nIndent || options.empty()) {
            continue;  // a group's title
        }
        std::istringstream words(strRest);
        for (std::string strWord; words >> strWord;)
            options.back().second += (options.back().second.empty() ? "" : " ") + strWord;
    }
    return options;
}

// The manual page is made from the text of --help: man shows the same options, with the
// same values and descriptions, and groff has nothing to warn about.
TEST_F(VeskLogNativeTest, ManualPageHasTheOptionsOfTheHelp) {
    const RESULT help = Vesklog({"--help"});
    ASSERT_EQ(help.nStatus, 0);
    const std::string strCommand =
        std::string("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l '") + VESKLOG_MANUAL +
        "' 2>&1";
    FILE* pMan = popen(strCommand.c_str(), "r");
    ASSERT_NE(pMan, nullptr);
    std::string strManual;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pMan)) > 0;) strManual.append(buffer, n);
    ASSERT_EQ(pclose(pMan), 0) << strManual;
    // groff's warnings would come first, on the pipe of its output.
    EXPECT_EQ(strManual.compare(0, 10, "VESKLOG(1)"), 0) << strManual.substr(0, 500);
    for (const char* pszSection : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "TIMES",
                                   "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"})
        EXPECT_NE(strManual.find(std::string("\n") + pszSection + "\n"), std::string::npos)
            << pszSection;
    EXPECT_NE(strManual.find("vesklog - read, filter and follow VeskLib logs"), std::string::npos);
    const auto manual = OptionsOf(strManual, 7);
    const auto options = OptionsOf(help.strOut, 6);
    ASSERT_GE(options.size(), 20u) << help.strOut;
    ASSERT_EQ(manual.size(), options.size()) << strManual;
    for (size_t i = 0; i < options.size(); ++i) {
        EXPECT_EQ(manual[i].first, options[i].first);
        EXPECT_EQ(manual[i].second, options[i].second) << options[i].first;
    }
}

TEST_F(VeskLogNativeTest, DebugOutputIsRefusedWithAReason) {
    const RESULT result = Vesklog({"--debug-output"});
    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(result.strErr.compare(0, 9, "vesklog: "), 0);
    EXPECT_NE(result.strErr.find("standard error"), std::string::npos) << result.strErr;
}

// What is no regular file is read as a stream: a FIFO (with -f too, it
// ends when its writer closes it), /dev/stdin on a pipe, and "<(...)".
TEST_F(VeskLogNativeTest, FifoIsReadAsAStreamAlsoWhenFollowed) {
    const std::string strLines =
        "Mar 07 09:15:02.047\tWARN\tfirst\r\nMar 07 09:15:02.048\tINFO\tsecond\r\n";
    for (const bool bFollow : {false, true}) {
        SCOPED_TRACE(bFollow ? "-f" : "once");
        const std::string strFifo = TestUtf8(Path(bFollow ? L"follow.fifo" : L"once.fifo"));
        // mkfifo fails on an existing name, hence a separate name for each round.
        ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
        CTestProcess reader;
        std::vector<std::string> args = {strFifo};
        if (bFollow) args.insert(args.begin(), "-f");
        ASSERT_TRUE(reader.Start(TestProgramPath("vesklog"), args, false));
        // Opening a FIFO for writing blocks until a reader has it open, so vesklog must be started
        // before this line.
        const int fd = open(strFifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, strLines.data(), strLines.size()),
                  static_cast<ssize_t>(strLines.size()));
        // Printed before the writer closes.
        EXPECT_TRUE(reader.WaitForOutput("second\n", 30000)) << reader.Output();
        // Closing the only writer gives the reader its end of file. With -f as well this must end
        // the process, or the Wait below runs into its limit.
        close(fd);
        EXPECT_EQ(reader.Wait(30000), 0) << reader.Errors();
        EXPECT_EQ(reader.Output(),
                  "Mar 07 09:15:02.047\tWARN\tfirst\nMar 07 09:15:02.048\tINFO\tsecond\n");
    }
}

TEST_F(VeskLogNativeTest, DevStdinAndProcessSubstitutionAreReadAsStreams) {
    const std::string strLog = TestUtf8(Path(L"input.log"));
    // The searched word stands only in the continuation line, so finding it must bring out the
    // whole ERROR record, first line included, and leave out the WARN record.
    ASSERT_TRUE(TestWriteFile(TestWide(strLog),
                              "Mar 07 09:15:02.047\tWARN\tw\r\nDec 23 12:00:00.000\tERROR\t[B] "
                              "first part\r\nsecond part with timeout\r\n"));
    const std::string strProgram = TestProgramPath("vesklog");
    for (const std::string& strCommand :
         {"cat '" + strLog + "' | '" + strProgram + "' --grep timeout /dev/stdin",
          "'" + strProgram + "' --grep timeout <(cat '" + strLog + "')",
          "'" + strProgram + "' -f --grep timeout <(cat '" + strLog + "')"}) {
        SCOPED_TRACE(strCommand);
        CTestProcess shell;
        // bash by name, since "<(...)" is not part of the plain POSIX shell.
        ASSERT_TRUE(shell.Start("/bin/bash", {"-c", strCommand}, false));
        EXPECT_EQ(shell.Wait(30000), 0) << shell.Errors();
        EXPECT_EQ(shell.Output(),
                  "Dec 23 12:00:00.000\tERROR\t[B] first part\nsecond part with timeout\n");
    }
}

// Standard input without a line feed is read in bounded memory too.
TEST_F(VeskLogNativeTest, StandardInputOfNulBytesEndsAtOnce) {
    const std::wstring strZeros = Path(L"zeros");
    ASSERT_TRUE(TestWriteFile(strZeros, std::string(5000000, '\0')));
    CTestProcess shell;
    ASSERT_TRUE(shell.Start(
        "/bin/bash",
        {"-c", "cat '" + TestUtf8(strZeros) + "' | '" + TestProgramPath("vesklog") + "' -"},
        false));
    EXPECT_EQ(shell.Wait(30000), 0);
    // All the NUL bytes form one line, of which 65536 are kept, each shown as four characters:
    // 262144 in all. The note counts the rest: 5000000 - 65536 = 4934464.
    EXPECT_EQ(shell.Output().size(),
              65536u * 4 + std::string("...[vesklog: 4934464 bytes left out]\n").size());
}

}  // namespace
