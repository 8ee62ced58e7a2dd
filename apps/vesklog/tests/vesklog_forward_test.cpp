// The parts of --forward in the test's process, on both targets: the URL, the syslog message
// of a record, the facility, the state file, a reader that goes on from a mark of an earlier
// run across the trims made meanwhile, and the options that are refused. Forwarding to a
// real collector is in posix/vesklog_forward_native_test.cpp and
// win32/vesklog_forward_windows_test.cpp.

#include <filesystem>
#include <fstream>

#include "ForwardState.h"
#include "ForwardTransport.h"
#include "ForwardUrl.h"
#include "LogReader.h"
#include "SyslogMessage.h"
#include "TestLogLines.h"
#include "VeskLogApp.h"
#include "support/VeskTest.h"

namespace {

// One row of the URL table. A valid row is checked by scheme, host and port. An invalid row is
// checked by pszError alone, so its scheme 0, empty host and port 0 are fillers.
struct URL_CASE {
    const char* pszUrl;
    bool bValid;
    int nScheme;
    const char* pszHost;
    unsigned nPort;
    const char* pszError;  // a part of the message when invalid
};

// The rows sit on the edges of the rules: ports 1 and 65535 pass while 0 and 65536 are refused,
// and the port of twenty nines is too large even for a 64-bit integer, so a wrapped value must not
// slip through as a valid port. A single slash after the port is accepted, but with /path the
// whole rest is judged as a bad number. The brackets of an IPv6 address are required in the URL
// and are not part of the host, so [::1] gives ::1.
const URL_CASE URL_CASES[] = {
    {"tcp://127.0.0.1:514", true, FORWARD_TCP, "127.0.0.1", 514, ""},
    {"relp://logs.example.org:2514", true, FORWARD_RELP, "logs.example.org", 2514, ""},
    {"TCP://Host-1_a:65535/", true, FORWARD_TCP, "Host-1_a", 65535, ""},
    {"relp://[::1]:1", true, FORWARD_RELP, "::1", 1, ""},
    {"tcp://127.0.0.1", false, 0, "", 0, "no port"},
    {"tcp://127.0.0.1:", false, 0, "", 0, "is not a number from 1 to 65535"},
    {"tcp://127.0.0.1:0", false, 0, "", 0, "is not a number from 1 to 65535"},
    {"tcp://127.0.0.1:65536", false, 0, "", 0, "is not a number from 1 to 65535"},
    {"tcp://127.0.0.1:99999999999999999999", false, 0, "", 0, "is not a number"},
    {"tcp://127.0.0.1:51a", false, 0, "", 0, "is not a number"},
    {"tcp://h:514/path", false, 0, "", 0, "is not a number"},
    {"udp://127.0.0.1:514", false, 0, "", 0, "unknown scheme 'udp'"},
    {"127.0.0.1:514", false, 0, "", 0, "is not a URL"},
    {"tcp://:514", false, 0, "", 0, "no host"},
    {"tcp://user@host:514", false, 0, "", 0, "is not a host name or address"},
    {"tcp://[::1:514", false, 0, "", 0, "IPv6"},
    {"tcp://[]:514", false, 0, "", 0, "IPv6"},
    {"tcp://[zz]:514", false, 0, "", 0, "is not an IPv6 address"},
};

// Parses each row into a fresh url and strError, so nothing left by one row can satisfy the next.
TEST(VeskLogForwardUrl, ParsesTheFormsItTakesAndSaysWhatIsWrongWithOthers) {
    for (const URL_CASE& test : URL_CASES) {
        VESKLOG_FORWARD_URL url;
        std::string strError;
        const bool bValid = VeskParseForwardUrl(test.pszUrl, url, strError);
        EXPECT_EQ(bValid, test.bValid) << test.pszUrl << ": " << strError;
        // The fields are compared only when the row should parse and did. After a wrong refusal
        // the check above has already failed, and the contents of url would only add noise.
        if (test.bValid && bValid) {
            EXPECT_EQ(url.nScheme, test.nScheme) << test.pszUrl;
            EXPECT_EQ(url.strHost, test.pszHost) << test.pszUrl;
            EXPECT_EQ(url.nPort, test.nPort) << test.pszUrl;
            EXPECT_EQ(url.strText, test.pszUrl);
        } else if (!test.bValid) {
            EXPECT_NE(strError.find(test.pszError), std::string::npos)
                << test.pszUrl << ": " << strError;
        }
    }
}

// Names match in either case, and numbers run from 0 to 23. A number with leading zeros such as
// 007 is refused, as are the empty text and a name just past the last one, local8.
TEST(VeskLogForwardMessage, FacilitiesByNameAndNumber) {
    const struct {
        const char* pszText;
        int nFacility;  // -1: refused
    } cases[] = {{"user", 1},      {"USER", 1},    {"daemon", 3}, {"local0", 16}, {"local7", 23},
                 {"authpriv", 10}, {"0", 0},       {"23", 23},    {"24", -1},     {"-1", -1},
                 {"", -1},         {"local8", -1}, {"007", -1}};
    for (const auto& test : cases) {
        int nFacility = -1;
        std::string strError;
        // The expected number doubles as the verdict: 0 or more means the text must be accepted,
        // -1 that it must be refused. Facility 0 is a valid result, so the test is >= 0 and not >
        // 0.
        const bool bOk = VeskParseFacility(test.pszText, nFacility, strError);
        EXPECT_EQ(bOk, test.nFacility >= 0) << test.pszText;
        if (bOk) {
            EXPECT_EQ(nFacility, test.nFacility) << test.pszText;
        } else {
            EXPECT_NE(strError.find("--facility"), std::string::npos);
        }
    }
}

// A record as the pipeline makes it from the lines given.
CLogRecord Record(const std::vector<std::string>& lines, bool bContinued = false) {
    // The list of lines must not be empty, since the first one is parsed as the head.
    CLogRecord record;
    record.m_head.Parse(lines[0]);
    // A first line that does not parse as a log entry makes a text record, which carries no prefix
    // or level into the message.
    record.m_nKind = record.m_head.m_nKind == LINE_ENTRY ? RECORD_ENTRY : RECORD_TEXT;
    record.m_bContinued = bContinued;
    if (!bContinued) record.AddFirstLine();
    for (size_t i = 1; i < lines.size(); ++i) record.AddLine(lines[i]);
    return record;
}

// The number in angle brackets is facility * 8 + severity. WARN is severity 4, so facility 1 gives
// 12; CRIT is 2, so facility 16 gives 130. FUNC and DEBUG both become 7, and the level attribute
// still tells them apart. Numeric levels outside the range are clamped in severity but reported
// unchanged: -1 gives severity 2 and <10>, 7 gives severity 7 and <15>. A text record counts as
// severity 6 and has an element without attributes.
TEST(VeskLogForwardMessage, RecordsBecomeRfc5424Messages) {
    VESKLOG_SYSLOG_HEADER header;
    header.strHostName = "plant-7";
    header.strAppName = "Recorder";
    // The timestamp is handed to the formatter ready made. The time in a log line has neither year
    // nor zone, and a text record has no time at all, yet both kinds of message show this one.
    const std::string T = "2026-03-07T09:15:02.047+01:00";
    // The expected strings also fix the structured data. A prefix of the form "Motor - Axis1" is
    // split into component and logger, while one without that separator is the component as a
    // whole. Quote, backslash and closing bracket are escaped with a backslash inside attribute
    // values, because they would otherwise end the value or the element.
    const struct {
        std::vector<std::string> lines;
        bool bContinued;
        int nFacility;
        const char* pszWanted;
    } cases[] = {
        {{"Mar 07 09:15:02.047\tWARN\t[Pump] Pressure 3 bar"},
         false,
         1,
         "<12>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 prefix=\"Pump\" "
         "component=\"Pump\" level=\"WARN\"] Pressure 3 bar"},
        {{"Mar 07 09:15:02.047\tERROR\t[Motor - Axis1] first part", "second part"},
         false,
         1,
         "<11>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 "
         "prefix=\"Motor - Axis1\" component=\"Motor\" logger=\"Axis1\" level=\"ERROR\"] first "
         "part\nsecond part"},
        {{"Mar 07 09:15:02.047\tCRIT\tno prefix"},
         false,
         16,
         "<130>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 "
         "level=\"CRIT\"] no prefix"},
        {{"Mar 07 09:15:02.047\tINFO\t[a\"b\\c]d] x"},
         false,
         1,
         "<14>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 "
         "prefix=\"a\\\"b\\\\c\\]d\" component=\"a\\\"b\\\\c\\]d\" level=\"INFO\"] x"},
        {{"Mar 07 09:15:02.047\tFUNC\t[T] MoveTo - Entry"},
         false,
         1,
         "<15>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 prefix=\"T\" "
         "component=\"T\" level=\"FUNC\"] MoveTo - Entry"},
        {{"Mar 07 09:15:02.047\t-1\t[T] below"},
         false,
         1,
         "<10>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 prefix=\"T\" "
         "component=\"T\" level=\"-1\"] below"},
        {{"Mar 07 09:15:02.047\t7\t[T] above"},
         false,
         1,
         "<15>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 prefix=\"T\" "
         "component=\"T\" level=\"7\"] above"},
        {{"text before the first log line"},
         false,
         1,
         "<14>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473] text before "
         "the first log line"},
        {{"Mar 07 09:15:02.047\tDEBUG\t[T] head", "line 4097", "line 4098"},
         true,
         1,
         "<15>1 2026-03-07T09:15:02.047+01:00 plant-7 Recorder - - [vesklib@32473 prefix=\"T\" "
         "component=\"T\" level=\"DEBUG\" continued=\"1\"] line 4097\nline 4098"},
    };
    for (const auto& test : cases) {
        // The header is shared by all rows, so the facility is set anew for each one.
        header.nFacility = test.nFacility;
        EXPECT_EQ(VeskSyslogRecord(header, Record(test.lines, test.bContinued), T), test.pszWanted)
            << test.lines[0];
    }
    // The facility goes back to 1 here, so that the message below starts with <14> whatever the
    // last row used.
    header.nFacility = 1;
    // With bBom set, the three bytes EF BB BF stand directly before the message text, after the
    // structured data and its space. The time passed here is "-", the RFC 5424 sign for no value,
    // and it goes into the message as it is.
    header.bBom = true;
    EXPECT_EQ(
        VeskSyslogRecord(header, Record({"Mar 07 09:15:02.047\tINFO\tGr\xC3\xBC\xC3\x9F"}), "-"),
        "<14>1 - plant-7 Recorder - - [vesklib@32473 level=\"INFO\"] "
        "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F");
}

TEST(VeskLogForwardMessage, HeaderFieldsArePrintableAsciiAndAppNamesComeFromTheFile) {
    // Space, tab and the two-byte character after it give one underscore each, so the result ends
    // in two underscores and not three: replacement goes by character, not by byte.
    EXPECT_EQ(VeskSyslogField("plant 7\t\xC3\xBC", 255), "plant_7__");
    // An empty field must still fill its place, since the header fields are separated by single
    // spaces and a missing one would shift the rest.
    EXPECT_EQ(VeskSyslogField("", 255), "-");
    EXPECT_EQ(VeskSyslogField(std::string(300, 'h'), 255), std::string(255, 'h'));
    // Directories are cut at either kind of slash on both targets, and only the last extension
    // goes, so x.y.log becomes x.y. The name .log stays whole, as removing the extension would
    // leave nothing. The result is held to 48 characters, the limit of APP-NAME in RFC 5424.
    EXPECT_EQ(VeskSyslogAppName("/var/log/Recorder.log"), "Recorder");
    EXPECT_EQ(VeskSyslogAppName("C:\\Temp\\My Tool.log"), "My_Tool");
    EXPECT_EQ(VeskSyslogAppName("x.y.log"), "x.y");
    EXPECT_EQ(VeskSyslogAppName(".log"), ".log");
    EXPECT_EQ(VeskSyslogAppName(std::string(60, 'a') + ".log"), std::string(48, 'a'));
}

// The facility is not set here, so <12> also pins the header's default facility of 1, together
// with severity 4.
TEST(VeskLogForwardMessage, AGapSaysHowMuchIsMissingAndBetweenWhichRecords) {
    VESKLOG_SYSLOG_HEADER header;
    header.strHostName = "h";
    header.strAppName = "app";
    VESKLOG_GAP gap;
    gap.strLog = "rec.log";
    gap.strAfter = "Mar 07 09:15:02.047";
    gap.strBefore = "Mar 07 09:15:04.112";
    // This is the distance between the two times: 4.112 s - 2.047 s = 2.065 s. The attribute shows
    // it in milliseconds and the text in seconds.
    gap.nMillis = 2065;
    gap.nBytes = 23552;
    EXPECT_EQ(VeskSyslogGap(header, "2026-03-07T09:15:04.112+01:00", gap),
              "<12>1 2026-03-07T09:15:04.112+01:00 h app - - [gap@32473 log=\"rec.log\" "
              "after=\"Mar 07 09:15:02.047\" before=\"Mar 07 09:15:04.112\" missing_ms=\"2065\" "
              "missing_bytes=\"23552\"] vesklog: rec.log: records were trimmed away before they "
              "were read: those after Mar 07 09:15:02.047 and before Mar 07 09:15:04.112, 2.065 "
              "s, about 23552 bytes are missing");
    // What is not known is not said.
    const struct {
        const char* pszAfter;
        const char* pszBefore;
        // Unknown values have their own marks: an empty string for a time, -1 for the milliseconds
        // and 0 for the bytes. Zero milliseconds is thus still a duration that can be stated.
        long long nMillis;
        unsigned long long nBytes;
        const char* pszText;
    } cases[] = {
        {"", "", -1, 0,
         "rec.log: records were trimmed away before they were read: they are missing"},
        {"Mar 07 09:15:02.047", "", -1, 0,
         "rec.log: records were trimmed away before they were read: those after Mar 07 "
         "09:15:02.047 are missing"},
        {"", "Mar 07 09:15:04.112", -1, 512,
         "rec.log: records were trimmed away before they were read: those before Mar 07 "
         "09:15:04.112, about 512 bytes are missing"},
    };
    for (const auto& test : cases) {
        VESKLOG_GAP partial;
        partial.strLog = "rec.log";
        partial.strAfter = test.pszAfter;
        partial.strBefore = test.pszBefore;
        partial.nMillis = test.nMillis;
        partial.nBytes = test.nBytes;
        // VeskGapText gives the sentence without the "vesklog: " that stands before it in the
        // syslog message.
        EXPECT_EQ(VeskGapText(partial), test.pszText);
    }
}

class VeskLogForwardStateTest : public VeskTest {};

TEST_F(VeskLogForwardStateTest, KeepsEachLogsPlaceAcrossRuns) {
    const std::string strState = TestUtf8(Path(L"fwd.state"));
    VESKLOG_LOG_STATE first;
    first.mark.id.nVolume = 2049;
    // The index and the position below both need more than 32 bits, so a state file that narrowed
    // them would fail the comparison after reloading.
    first.mark.id.nIndex = 0xFFFFFFFFFFFFull;
    first.mark.nPos = 123456789012ull;
    // The length 15 is given because the string contains a NUL: without it the context would end
    // after the line feed, at 12 bytes. Tab, quotes, NUL and bytes that are no UTF-8 must all
    // survive being written as text.
    first.mark.context = std::string("Mar 07\t\"x\"\r\n\0\xFF\x80", 15);
    first.strLastTime = "Mar 07 09:15:02.047";
    first.nForwarded = 42;
    {
        // The block ends the life of this state before the file is opened again below, since a
        // state that is still held refuses a second user.
        CForwardState state;
        std::string strError;
        // A state file that does not exist yet is a normal first start and opens with no entries.
        // A file that exists but is empty is refused, as the next test shows.
        ASSERT_TRUE(state.Open(strState, strError)) << strError;
        VESKLOG_LOG_STATE found;
        EXPECT_FALSE(state.Find("a.log", found));
        state.Set("a.log", first);
        state.Set("b\xFF.log", VESKLOG_LOG_STATE());
        ASSERT_TRUE(state.Save(strError)) << strError;
        // A second user of the same state is refused while the first holds it.
        CForwardState second;
        EXPECT_FALSE(second.Open(strState, strError));
        EXPECT_NE(strError.find("in use by another vesklog --forward"), std::string::npos)
            << strError;
    }
    // A new object stands for the next run, so what it finds can only have come from the file.
    CForwardState state;
    std::string strError;
    ASSERT_TRUE(state.Open(strState, strError)) << strError;
    VESKLOG_LOG_STATE found;
    ASSERT_TRUE(state.Find("a.log", found));
    EXPECT_TRUE(found.mark.id == first.mark.id);
    EXPECT_EQ(found.mark.nPos, first.mark.nPos);
    EXPECT_EQ(found.mark.context, first.mark.context);
    EXPECT_EQ(found.strLastTime, first.strLastTime);
    EXPECT_EQ(found.nForwarded, 42u);
    // A name that is no UTF-8 is found by the same name.
    EXPECT_TRUE(state.Find("b\xFF.log", found));
    // No file with the suffix .new may be left beside the state after a save.
    EXPECT_FALSE(TestFileExists(Path(L"fwd.state.new")));
}

// Taken as empty, such a file would make Find fail for its logs and their places would be lost
// without a word.
TEST_F(VeskLogForwardStateTest, ADamagedFileIsRefusedNotTakenAsEmpty) {
    const struct {
        const char* pszText;
        const char* pszError;
    } cases[] = {
        {"", "not a state file"},
        {"{\"logs\": []}", "not a state file"},
        {"{\"vesklog_forward_state\": 2, \"logs\": []}", "another version"},
        {"{\"vesklog_forward_state\": 1, \"logs\": [{\"log\": \"a\"}]}", "damaged"},
        {"{\"vesklog_forward_state\": 1, \"logs\": [{\"log\": \"a\", \"volume\": 1, \"index\": 2, "
         "\"offset\": 3, \"context\": \"0g\", \"last_time\": \"\", \"forwarded\": 0}]}",
         "damaged"},
        {"{\"vesklog_forward_state\": 1, \"logs\": [{\"log\": \"a\", \"volume\": 1, \"index\": 2, "
         "\"offset\": -3, \"context\": \"\", \"last_time\": \"\", \"forwarded\": 0}]}",
         "damaged"},
    };
    // The rows get further into the file one by one: no text, no version key, a version other than
    // 1, an entry that lacks its fields, and then entries with a single bad value, a context of 0g
    // or an offset of -3.
    for (const auto& test : cases) {
        // The rows share one path. The state of the previous row is gone by the end of its turn,
        // so the file can be written again.
        const std::wstring strPath = Path(L"bad.state");
        ASSERT_TRUE(TestWriteFile(strPath, test.pszText));
        CForwardState state;
        std::string strError;
        EXPECT_FALSE(state.Open(TestUtf8(strPath), strError)) << test.pszText;
        EXPECT_NE(strError.find(test.pszError), std::string::npos) << strError;
    }
}

// The lines and gaps a reader passes on.
class CLineLog : public CLineSink, public CNoteSink {
public:
    void Line(const VESKLOG_LINE& line) override {
        VESKLOG_RAW_LINE copy;
        // The bytes are copied because the tests look at the lines after the reader that passed
        // them on has been destroyed.
        copy.bytes.assign(line.p, line.n);
        copy.nOffset = line.nOffset;
        copy.nLeftOut = line.nLeftOut;
        copy.nEnd = line.nEnd;
        m_lines.push_back(copy);
    }
    void EndOfData() override {}
    void SetSourceTime(long long) override {}
    // Returning true tells the reader that the sink reports the gap itself, so the reader makes no
    // note of its own about it.
    bool Gap(unsigned long long nBytes) override {
        m_gaps.push_back(nBytes);
        // The number of lines received so far is the index of the first line after the gap: 3
        // means that three lines came before it.
        m_nGapAt.push_back(m_lines.size());
        return true;
    }
    void Note(const std::string& strText) override { m_notes.push_back(strText); }

    std::vector<VESKLOG_RAW_LINE> m_lines;
    std::vector<unsigned long long> m_gaps;
    std::vector<size_t> m_nGapAt;
    std::vector<std::string> m_notes;
};

int Number(const VESKLOG_RAW_LINE& line) {
    const size_t nAt = line.bytes.find("line ");
    return nAt == std::string::npos ? -1 : atoi(line.bytes.c_str() + nAt + 5);
}

class VeskLogForwardResumeTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        m_strLog = Path(L"resume.log");
        ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 100)));
        // The mark of an earlier run, taken after line 50 as the forwarder takes it: the
        // file, the end of the line, and the bytes of the lines before it.
        CLineLog lines;
        CLogReader reader(TestUtf8(m_strLog), "log", lines, lines);
        // The poll comes before FileId so that the reader has met the file. The lines it delivers
        // are not used.
        reader.Poll(true);
        m_mark.id = reader.FileId();
        m_mark.nPos = 50 * TestLogLine(1).size();
        m_mark.context = TestLogLines(49, 50);
    }
    // The numbers of the lines read after the mark, and the gaps.
    std::vector<int> ResumeAndRead(CLineLog& lines) {
        // A new reader has no memory of the earlier run. Restore must come before the first poll,
        // or reading would not begin at the mark.
        CLogReader reader(TestUtf8(m_strLog), "log", lines, lines);
        reader.Restore(m_mark);
        // One poll may not take all there is, so polling goes on until the reader no longer
        // reports more.
        while (reader.Poll(true) == CLogReader::POLL_MORE) {
        }
        std::vector<int> numbers;
        // Notices are left out of the numbers but stay in lines.m_lines, so the positions in
        // m_nGapAt count them.
        for (const VESKLOG_RAW_LINE& line : lines.m_lines)
            if (Number(line) > 0) numbers.push_back(Number(line));
        return numbers;
    }
    // Imitates a trim that keeps the same file: notices and the kept tail are written over its
    // beginning and the rest is cut off. The file's identity does not change, so a reader cannot
    // tell from it that the offsets have moved.
    void TrimInPlace(const std::string& tail) {
        // The old size is taken before anything is written, because the notices are made from it
        // and the size of the kept tail.
        const unsigned long long nOld = std::filesystem::file_size(m_strLog);
        const std::string bytes = TestNotices(64, nOld, tail.size()) + tail;
        {
            // Opening for both reading and writing keeps the existing contents and needs the file
            // to exist; opening for writing alone would empty it first.
            std::fstream out(std::filesystem::path(m_strLog),
                             std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(0);
            out << bytes;
        }
        // The stream is closed by the end of the block above, so its buffer has reached the file
        // before the size is set. Without the cut, old lines would follow the kept tail and be
        // read a second time.
        std::filesystem::resize_file(m_strLog, bytes.size());
    }
    void Append(const std::string& bytes) {
        // The stream closes on return, so a reader created afterwards finds the added bytes in the
        // file.
        std::ofstream out(std::filesystem::path(m_strLog), std::ios::binary | std::ios::app);
        out << bytes;
    }
    // Both ends are included: Range(51, 110) has 60 numbers.
    static std::vector<int> Range(int nFirst, int nLast) {
        std::vector<int> numbers;
        for (int i = nFirst; i <= nLast; ++i) numbers.push_back(i);
        return numbers;
    }

    std::wstring m_strLog;
    VESKLOG_READ_MARK m_mark;
};

TEST_F(VeskLogForwardResumeTest, GoesOnAfterTheMarkInTheSameFile) {
    Append(TestLogLines(101, 110));
    CLineLog lines;
    EXPECT_EQ(ResumeAndRead(lines), Range(51, 110));
    EXPECT_TRUE(lines.m_gaps.empty());
    EXPECT_TRUE(lines.m_notes.empty());
}

TEST_F(VeskLogForwardResumeTest, FindsTheMarkAgainInTheTailATrimKept) {
    Append(TestLogLines(101, 300));
    TrimInPlace(TestLogLines(30, 300));
    CLineLog lines;
    EXPECT_EQ(ResumeAndRead(lines), Range(51, 300));
    EXPECT_TRUE(lines.m_gaps.empty());
    EXPECT_TRUE(lines.m_notes.empty());
}

TEST_F(VeskLogForwardResumeTest, ReportsTheRecordsATrimRemovedBeforeTheyWereRead) {
    // The trim keeps lines 700 to 1000: lines 51 to 699 are missing.
    Append(TestLogLines(101, 1000));
    const size_t nLine = TestLogLine(1).size();
    TrimInPlace(TestLogLines(700, 1000));
    CLineLog lines;
    EXPECT_EQ(ResumeAndRead(lines), Range(700, 1000));
    // An assertion that ends the test, since the checks below take element 0 of the gap lists.
    ASSERT_EQ(lines.m_gaps.size(), 1u);
    // Right after the notices, and about as many bytes as the lines never read (the
    // notices give kilobytes: within 2 KB).
    EXPECT_EQ(lines.m_nGapAt[0], 3u);
    const double dMissing = static_cast<double>(649 * nLine);
    EXPECT_NEAR(static_cast<double>(lines.m_gaps[0]), dMissing, 2048.0);
    // The sink says it itself: the reader's own note is not made.
    EXPECT_TRUE(lines.m_notes.empty());
}

TEST_F(VeskLogForwardResumeTest, AnotherFileAtTheNameIsReadFromItsStart) {
    // The old file stays (under another name), so that the new one is another file.
    std::filesystem::rename(m_strLog, m_strLog + L".old");
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(500, 510)));
    CLineLog lines;
    // The new file has 11 lines, fewer than the 50 before the mark, so going on at the old
    // position would miss them all.
    EXPECT_EQ(ResumeAndRead(lines), Range(500, 510));
    ASSERT_EQ(lines.m_notes.size(), 1u);
    EXPECT_NE(lines.m_notes[0].find("replaced by another file"), std::string::npos);
}

// Collects what the program prints, so that output and errors can be checked apart.
class CBufferSink : public CTextSink {
public:
    void Write(const std::string& strText) override { m_strText += strText; }
    std::string m_strText;
};

// Bad options of --forward end with a message that names them and status 2, before
// anything is read or connected.
TEST_F(VeskLogForwardStateTest, BadOptionsAreRefusedWithAClearMessage) {
    const std::string strLog = TestUtf8(Path(L"x.log"));
    // The log exists, so a refusal below comes from the options and not from a file that cannot be
    // found.
    ASSERT_TRUE(TestWriteFile(Path(L"x.log"), TestLogLines(1, 3)));
    const std::wstring strBadState = Path(L"bad.state");
    ASSERT_TRUE(TestWriteFile(strBadState, "not json"));
    // An application name given as an option is refused when it has a space or 49 characters,
    // whereas one derived from a file name is adapted with underscores and cut to 48. Options that
    // belong to --forward are refused without it, and options for printed text are refused with
    // it.
    const struct {
        std::vector<std::string> args;
        const char* pszError;
    } cases[] = {
        {{"--forward", "tcp://127.0.0.1", strLog}, "--forward: 'tcp://127.0.0.1': no port"},
        {{"--forward", "udp://127.0.0.1:514", strLog}, "unknown scheme 'udp'"},
        {{"--forward", "tcp://127.0.0.1:0", strLog}, "is not a number from 1 to 65535"},
        {{"--forward", "tcp://127.0.0.1:514"}, "--forward needs the log files"},
        {{"--forward", "tcp://127.0.0.1:514", "-"}, "not standard input"},
        {{"--forward", "tcp://127.0.0.1:514", "-n", "5", strLog}, "-n/--lines does not apply"},
        {{"--forward", "tcp://127.0.0.1:514", "--json", strLog}, "no text to format"},
        {{"--forward", "tcp://127.0.0.1:514", "--facility", "mail2", strLog},
         "--facility: 'mail2'"},
        {{"--forward", "tcp://127.0.0.1:514", "--app-name", "my app", strLog},
         "--app-name: 'my app'"},
        {{"--forward", "tcp://127.0.0.1:514", "--app-name", std::string(49, 'a'), strLog},
         "--app-name"},
        {{"--state", "s", strLog}, "--state needs --forward"},
        {{"--bom", strLog}, "--bom needs --forward"},
        {{"--forward", "tcp://127.0.0.1:514", "--state", TestUtf8(strBadState), strLog},
         "not a state file of vesklog --forward"},
    };
    for (const auto& test : cases) {
        CBufferSink out, err;
        // Each row has at least two arguments, which the failure text relies on when it shows
        // args[1].
        EXPECT_EQ(VeskLogMain(test.args, out, err), VESKLOG_EXIT_ERROR) << test.args[1];
        EXPECT_NE(err.m_strText.find(test.pszError), std::string::npos) << err.m_strText;
        EXPECT_EQ(out.m_strText, "");
    }
    // relp:// natively through librelp; on Windows it is refused.
    CBufferSink out, err;
    // The bogus facility makes this call fail on both targets before any connection. Where relp is
    // available the URL passes and the facility is named; elsewhere the message must be about the
    // scheme, although the facility is wrong as well.
    const std::vector<std::string> relp = {"--forward", "relp://127.0.0.1:2514", "--facility",
                                           "bogus", strLog};
    EXPECT_EQ(VeskLogMain(relp, out, err), VESKLOG_EXIT_ERROR);
    if (VeskHasRelp()) {
        EXPECT_NE(err.m_strText.find("--facility: 'bogus'"), std::string::npos) << err.m_strText;
    } else {
        EXPECT_NE(err.m_strText.find("relp:// is not available on Windows"), std::string::npos)
            << err.m_strText;
    }
}

}  // namespace
