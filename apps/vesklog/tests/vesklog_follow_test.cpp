// Following a log across its trims.
//
// First the reader against files that the test changes itself, one step at a time: trims
// in place and by replacement that keep the last line read or drop lines never read, a
// rewrite caught before it is finished, removal, truncation, a line still being written.
// Then as it is used: a writer process logs 20,000 numbered lines through the library with
// the size control at 64 KB while vesklog follows the log as a second process; afterwards
// the follower's output must hold the writer's lines in order, each once, with gaps only
// where a trim removed lines before the follower read them, each gap reported once.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "LinePipeline.h"
#include "LineSplitter.h"
#include "LogReader.h"
#include "TestLogLines.h"
#include "TestProcess.h"
#include "support/VeskTest.h"

namespace {

const char GAP_NOTE[] = "trimmed before all of it was read: lines are missing here";

class CStringSink : public CTextSink {
public:
    void Write(const std::string& strText) override { m_strText += strText; }
    std::string m_strText;
};

class CNotes : public CNoteSink {
public:
    void Note(const std::string& strText) override { m_notes.push_back(strText); }
    std::vector<std::string> m_notes;
};

// The numbers of the "line NNNNNN" lines of an output, and the gaps reported between them:
// gaps[i] is true when a gap note came right before numbers[i].
struct FOLLOWED {
    std::vector<int> numbers;
    std::vector<bool> gaps;
    std::vector<std::string> otherNotes;
};

FOLLOWED Parse(const std::string& strOut) {
    FOLLOWED result;
    bool bGap = false;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.compare(0, 9, "vesklog: ") == 0) {
            if (strLine.find(GAP_NOTE) != std::string::npos)
                bGap = true;
            else if (strLine.find(": no such file yet; waiting for it") == std::string::npos)
                result.otherNotes.push_back(strLine);
            continue;
        }
        const size_t nAt = strLine.find("line ");
        if (nAt == std::string::npos) continue;
        result.numbers.push_back(atoi(strLine.c_str() + nAt + 5));
        result.gaps.push_back(bGap);
        bGap = false;
    }
    return result;
}

std::string Numbers(const std::vector<int>& numbers) {
    std::string strOut;
    for (size_t i = 0; i < numbers.size(); ++i) {
        size_t k = i;
        while (k + 1 < numbers.size() && numbers[k + 1] == numbers[k] + 1) ++k;
        strOut += (strOut.empty() ? "" : " ") + std::to_string(numbers[i]);
        if (k > i) strOut += "-" + std::to_string(numbers[k]);
        i = k;
    }
    return strOut;
}

// A reader with everything it prints collected.
class CFollower {
public:
    // options: -n as the pipeline takes it; pszSince a --since bound, if any (set before the
    // first poll).
    explicit CFollower(const std::wstring& strPath,
                       const VESKLOG_PIPELINE_OPTIONS& options = VESKLOG_PIPELINE_OPTIONS(),
                       const char* pszSince = nullptr)
        : m_output(m_sink, VESKLOG_OUTPUT_OPTIONS()),
          m_pipeline(options, Since(m_filter, pszSince), m_decoder, &m_output, nullptr, &m_notes,
                     "log"),
          m_reader(TestUtf8(strPath), "log", m_pipeline, m_notes) {}

    // Polls until the reader has nothing more to do at once.
    int Poll() {
        int nResult;
        while ((nResult = m_reader.Poll(true)) == CLogReader::POLL_MORE) {
        }
        return nResult;
    }
    // The numbers printed since the last call.
    std::vector<int> Printed() {
        std::vector<int> numbers = Parse(m_sink.m_strText).numbers;
        m_sink.m_strText.clear();
        return numbers;
    }
    std::string Text() const { return m_sink.m_strText; }

    static const CLineFilter& Since(CLineFilter& filter, const char* pszSince) {
        std::string strError;
        if (pszSince) {
            EXPECT_TRUE(filter.SetSince(pszSince, strError)) << strError;
        }
        return filter;
    }

    CStringSink m_sink;
    CLineFilter m_filter;
    CTextDecoder m_decoder;
    CLineOutput m_output;
    CNotes m_notes;
    CLinePipeline m_pipeline;
    CLogReader m_reader;
};

std::vector<int> Range(int nFirst, int nLast) {
    std::vector<int> numbers;
    for (int i = nFirst; i <= nLast; ++i) numbers.push_back(i);
    return numbers;
}

class VeskLogFollowTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        m_strLog = Path(L"follow.log");
    }
    void Append(const std::string& bytes) {
        std::ofstream out(std::filesystem::path(m_strLog), std::ios::binary | std::ios::app);
        out << bytes;
    }
    // A trim in place, as the size control makes it: the notices and the kept tail written
    // over the start of the same file, then the file cut to their length.
    void TrimInPlace(const std::string& tail, bool bCut = true) {
        const unsigned long long nOld = std::filesystem::file_size(m_strLog);
        const std::string bytes = TestNotices(64, nOld, tail.size()) + tail;
        {
            std::fstream out(std::filesystem::path(m_strLog),
                             std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(0);
            out << bytes;
        }
        if (bCut) std::filesystem::resize_file(m_strLog, bytes.size());
    }
    // A trim as a new file that replaces the log.
    void TrimByReplacing(const std::string& tail) {
        const unsigned long long nOld = std::filesystem::file_size(m_strLog);
        const std::wstring strTrim = m_strLog + L".trim";
        ASSERT_TRUE(TestWriteFile(strTrim, TestNotices(64, nOld, tail.size()) + tail));
        std::filesystem::rename(strTrim, m_strLog);
    }

    std::wstring m_strLog;
};

TEST_F(VeskLogFollowTest, TrimInPlaceKeepingTheLastLineReadGoesOnAfterIt) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 100)));
    CFollower follower(m_strLog);
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_READ);
    EXPECT_EQ(follower.Printed(), Range(1, 100));
    TrimInPlace(TestLogLines(40, 100));
    Append(TestLogLines(101, 120));
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_READ);
    const std::string strText = follower.Text();
    EXPECT_EQ(strText.find("Automatic log file size control keeps log size below [64] KBytes\n"),
              0u);
    EXPECT_EQ(follower.Printed(), Range(101, 120));
    EXPECT_TRUE(follower.m_notes.m_notes.empty());
    EXPECT_EQ(follower.m_reader.Trims(), 1u);
}

TEST_F(VeskLogFollowTest, TrimDroppingUnreadLinesSaysSoOnceAndGoesOnAtTheKeptTail) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 100)));
    CFollower follower(m_strLog);
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(1, 100));
    Append(TestLogLines(101, 200));
    TrimInPlace(TestLogLines(150, 200));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(150, 200));
    ASSERT_EQ(follower.m_notes.m_notes.size(), 1u);
    EXPECT_EQ(follower.m_notes.m_notes[0], std::string("log: ") + GAP_NOTE);
    // Nothing more to say until the next trim.
    Append(TestLogLines(201, 210));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(201, 210));
    EXPECT_EQ(follower.m_notes.m_notes.size(), 1u);
    EXPECT_EQ(follower.m_reader.Gaps(), 1u);
}

TEST_F(VeskLogFollowTest, TrimThatCutsRightAfterTheLastLineReadIsNoGapWhenThatLineIsKept) {
    // The cut falls inside the bytes kept to find the place again: the kept tail starts
    // with the last two lines read.
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 100)));
    CFollower follower(m_strLog);
    follower.Poll();
    follower.Printed();
    TrimInPlace(TestLogLines(99, 100) + TestLogLines(101, 105));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(101, 105));
    EXPECT_TRUE(follower.m_notes.m_notes.empty());
}

TEST_F(VeskLogFollowTest, TrimByReplacementIsFollowedLikeATrimInPlace) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 100)));
    CFollower follower(m_strLog);
    follower.Poll();
    follower.Printed();
    TrimByReplacing(TestLogLines(30, 100) + TestLogLines(101, 110));
    follower.Poll();
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(101, 110));
    EXPECT_TRUE(follower.m_notes.m_notes.empty());
    // And once more, after lines the follower has not read yet. Natively the follower still
    // holds the old file and reads it to its end before it turns to the new one, so nothing
    // is lost; on Windows no handle is held between looks: the lines that the trim dropped
    // are a gap.
    Append(TestLogLines(111, 300));
    TrimByReplacing(TestLogLines(250, 300));
    follower.Poll();
    follower.Poll();
    const std::vector<int> printed = follower.Printed();
    if (follower.m_notes.m_notes.empty()) {
        EXPECT_EQ(printed, Range(111, 300));
    } else {
        EXPECT_EQ(printed, Range(250, 300));
        ASSERT_EQ(follower.m_notes.m_notes.size(), 1u);
        EXPECT_NE(follower.m_notes.m_notes[0].find(GAP_NOTE), std::string::npos);
    }
    Append(TestLogLines(301, 302));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(301, 302));
}

// A follower behind the writer finds the bytes before its place overwritten while a trim
// in place moves the kept tail forward; the file is cut to length only after that.
TEST_F(VeskLogFollowTest, RewriteCaughtBeforeItIsFinishedIsWaitedFor) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 50)));
    CFollower follower(m_strLog);
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(1, 50));
    Append(TestLogLines(51, 100));
    const unsigned long long nOld = std::filesystem::file_size(m_strLog);
    const std::string tail = TestLogLines(40, 100);
    TrimInPlace(tail, false);
    ASSERT_EQ(std::filesystem::file_size(m_strLog), nOld);
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_BUSY);
    EXPECT_EQ(follower.Text(), "");
    std::filesystem::resize_file(m_strLog, TestNotices(64, nOld, tail.size()).size() + tail.size());
    Append(TestLogLines(101, 102));
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_READ);
    EXPECT_EQ(follower.Printed(), Range(51, 102));
    EXPECT_TRUE(follower.m_notes.m_notes.empty());
}

// A file that keeps the old length of its notices (a writer that stopped in the middle of
// a trim, or lines appended after a trim that made it as long again) is not waited for
// forever: after a moment it is read as it is.
TEST_F(VeskLogFollowTest, UnfinishedLookingFileIsReadAfterAWhile) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 50)));
    CFollower follower(m_strLog);
    follower.Poll();
    follower.Printed();
    Append(TestLogLines(51, 100));
    TrimInPlace(TestLogLines(40, 100), false);
    const auto start = std::chrono::steady_clock::now();
    int nResult;
    while ((nResult = follower.Poll()) == CLogReader::POLL_BUSY &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(nResult, CLogReader::POLL_READ);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    const std::vector<int> printed = follower.Printed();
    ASSERT_GE(printed.size(), 50u);
    EXPECT_EQ(std::vector<int>(printed.begin(), printed.begin() + 50), Range(51, 100));
    EXPECT_TRUE(follower.m_notes.m_notes.empty());
}

// The moment given to a file that looks unfinished runs from the look that found it so:
// a wait for one trim that ended unseen does not let the reader into the middle of the
// next one.
TEST_F(VeskLogFollowTest, WaitForOneRewriteDoesNotCountForTheNext) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 50)));
    CFollower follower(m_strLog);
    follower.Poll();
    follower.Printed();
    Append(TestLogLines(51, 100));
    const std::string tail = TestLogLines(40, 100);
    const unsigned long long nOld = std::filesystem::file_size(m_strLog);
    TrimInPlace(tail, false);
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_BUSY);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The first trim ends, lines come, and the next trim is half done when the reader
    // looks again.
    std::filesystem::resize_file(m_strLog, TestNotices(64, nOld, tail.size()).size() + tail.size());
    Append(TestLogLines(101, 300));
    TrimInPlace(TestLogLines(250, 300), false);
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_BUSY);
    EXPECT_EQ(follower.Text(), "");
    const std::string tail2 = TestLogLines(250, 300);
    std::filesystem::resize_file(
        m_strLog,
        TestNotices(64, std::filesystem::file_size(m_strLog), tail2.size()).size() + tail2.size());
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_READ);
    EXPECT_EQ(follower.Printed(), Range(250, 300));
    ASSERT_EQ(follower.m_notes.m_notes.size(), 1u);
    EXPECT_EQ(follower.m_notes.m_notes[0], std::string("log: ") + GAP_NOTE);
}

TEST_F(VeskLogFollowTest, RemovedLogIsOpenedAgainByName) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 10)));
    CFollower follower(m_strLog);
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(1, 10));
    ASSERT_TRUE(std::filesystem::remove(m_strLog));
    int nResult = CLogReader::POLL_READ;
    for (int i = 0; i < 3 && nResult != CLogReader::POLL_MISSING; ++i) nResult = follower.Poll();
    EXPECT_EQ(nResult, CLogReader::POLL_MISSING);
    ASSERT_EQ(follower.m_notes.m_notes.size(), 1u);
    EXPECT_EQ(follower.m_notes.m_notes[0], "log: removed; waiting for it to come back");
    // A new log, which happens to start with the same numbers: all of it is new.
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 5)));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(1, 5));
}

TEST_F(VeskLogFollowTest, TruncatedLogIsReadFromItsStart) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 10)));
    CFollower follower(m_strLog);
    follower.Poll();
    follower.Printed();
    std::filesystem::resize_file(m_strLog, 0);
    Append(TestLogLines(500, 503));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(500, 503));
    ASSERT_EQ(follower.m_notes.m_notes.size(), 1u);
    EXPECT_EQ(follower.m_notes.m_notes[0], "log: truncated; reading it from the start");
}

TEST_F(VeskLogFollowTest, MissingLogIsWaitedFor) {
    CFollower follower(m_strLog);
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_MISSING);
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_MISSING);
    ASSERT_EQ(follower.m_notes.m_notes.size(), 1u);
    EXPECT_EQ(follower.m_notes.m_notes[0], "log: no such file yet; waiting for it");
    // It may already be a trimmed one: its notices are shown and it is read from its start.
    ASSERT_TRUE(TestWriteFile(m_strLog, TestNotices(64, 70000, 50000) + TestLogLines(7, 9)));
    follower.Poll();
    const std::string strText = follower.Text();
    EXPECT_EQ(strText.find("Automatic log file size control"), 0u);
    EXPECT_EQ(follower.Printed(), Range(7, 9));
    EXPECT_EQ(follower.m_notes.m_notes.size(), 1u);
}

VESKLOG_PIPELINE_OPTIONS LastRecords(unsigned long long nLast) {
    VESKLOG_PIPELINE_OPTIONS options;
    options.bLast = true;
    options.nLast = nLast;
    return options;
}

// What is written after the first look is news, also while the reader is still reading up
// to the length that look found (a file of several reads): -n takes its records from what
// the first look found, and the lines written meanwhile all come after them. With a bound
// that has a date the file is read from its start, else from its last records.
TEST_F(VeskLogFollowTest, LinesWrittenWhileStartingComeAfterTheLastRecords) {
    struct CASE {
        unsigned long long nLast;
        const char* pszSince;
    };
    const int nLines = 200000;  // about 10 MB: several reads
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, nLines)));
    for (const CASE& c : {CASE{0, nullptr}, CASE{3, nullptr}, CASE{0, "Mar 07"},
                          CASE{3, "Mar 07 09:00"}}) {
        SCOPED_TRACE("-n " + std::to_string(c.nLast) + (c.pszSince ? " --since" : ""));
        CFollower follower(m_strLog, LastRecords(c.nLast), c.pszSince);
        const int nFirst = follower.m_reader.Poll(true);
        Append(TestLogLines(nLines + 1, nLines + 5));
        if (nFirst == CLogReader::POLL_MORE) follower.Poll();
        follower.Poll();
        std::vector<int> expected = Range(nLines - static_cast<int>(c.nLast) + 1, nLines);
        for (int i = 1; i <= 5; ++i) expected.push_back(nLines + i);
        EXPECT_EQ(follower.Printed(), expected);
        // Back to the log as it was.
        std::filesystem::resize_file(m_strLog, TestLogLines(1, nLines).size());
    }
}

// A log that is not there at the start is all news when it comes, whatever -n says.
TEST_F(VeskLogFollowTest, LogThatComesAfterTheStartIsReadWhole) {
    CFollower follower(m_strLog, LastRecords(0));
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_MISSING);
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 20)));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(1, 20));
}

// -n N starts at the last N records of a long log: its start is never read, also for a
// record of several lines, and a trim after the start is followed as ever.
TEST_F(VeskLogFollowTest, LastRecordsOfALongLogAreFoundFromItsEnd) {
    const std::string end =
        "Mar 07 09:15:02.047\tERROR\t[Test] line 100001 first part\r\nsecond part\r\n" +
        TestLogLines(100002, 100003);
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(1, 100000) + end));
    CFollower follower(m_strLog, LastRecords(3));
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_READ);
    EXPECT_EQ(follower.Text(),
              "Mar 07 09:15:02.047\tERROR\t[Test] line 100001 first part\nsecond part\n" +
                  std::string("Mar 07 09:15:02.047\tINFO\t[Test] line 100002\n") +
                  "Mar 07 09:15:02.047\tINFO\t[Test] line 100003\n");
    follower.Printed();
    TrimInPlace(TestLogLines(99950, 100000) + end + TestLogLines(100004, 100006));
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(100004, 100006));
    EXPECT_TRUE(follower.m_notes.m_notes.empty());
}

TEST_F(VeskLogFollowTest, LineStillBeingWrittenWaitsForItsEnd) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLine(1) + "Mar 07 09:15:02.047\tINFO\t[Test] li"));
    CFollower follower(m_strLog);
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(1, 1));
    Append("ne 000002\r\n");
    follower.Poll();
    EXPECT_EQ(follower.Printed(), Range(2, 2));
}

// A line that grows past the cap while it is followed is passed over in bounded memory and
// printed cut once its end comes; a file of NUL bytes is followed without spinning.
TEST_F(VeskLogFollowTest, LongLineIsPassedOverAndPrintedCutWhenItEnds) {
    ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLine(1) + "Mar 07 09:15:02.047\tINFO\t[Test] long "));
    CFollower follower(m_strLog);
    EXPECT_EQ(follower.Poll(), CLogReader::POLL_READ);
    EXPECT_EQ(follower.Printed(), Range(1, 1));
    // 6 MiB without a line end, in pieces: each poll ends at once, nothing printed.
    for (int i = 0; i < 6; ++i) {
        Append(std::string(1u << 20, 'x'));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(follower.Poll(), CLogReader::POLL_READ);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(follower.Text(), "");
    }
    Append("\r\n" + TestLogLine(2));
    follower.Poll();
    const std::string strText = follower.Text();
    const std::string strHead = "Mar 07 09:15:02.047\tINFO\t[Test] long ";
    const std::string strCut =
        strHead + std::string(VESKLOG_LINE_CAP - strHead.size(), 'x') +
        "...[vesklog: " + std::to_string(strHead.size() + (6u << 20) - VESKLOG_LINE_CAP) +
        " bytes left out]\n";
    EXPECT_EQ(strText.substr(0, strCut.size()), strCut);
    EXPECT_EQ(strText.substr(strCut.size()), "Mar 07 09:15:02.047\tINFO\t[Test] line 000002\n");
    EXPECT_TRUE(follower.m_notes.m_notes.empty());
}

TEST_F(VeskLogFollowTest, FileOfNulBytesIsFollowedWithoutSpinning) {
    ASSERT_TRUE(TestWriteFile(m_strLog, std::string(5000000, '\0')));
    CFollower follower(m_strLog);
    const auto start = std::chrono::steady_clock::now();
    int nPolls = 0;
    while (follower.m_reader.Poll(true) == CLogReader::POLL_MORE) ++nPolls;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_LE(nPolls, 2);
    EXPECT_EQ(follower.Text(), "");
    EXPECT_EQ(follower.m_pipeline.HeldBytes(), 0u);
    // Then a line feed and a log line: the NUL bytes are one line, cut.
    Append("\n" + TestLogLine(1));
    follower.Poll();
    const std::vector<std::string> notes = follower.m_notes.m_notes;
    EXPECT_EQ(follower.Printed(), Range(1, 1));
    EXPECT_TRUE(notes.empty());
}

// A message's continuation lines that come after the reader had read everything there was
// still belong to its record: they follow its decision.
TEST_F(VeskLogFollowTest, ContinuationLinesThatComeLaterFollowTheirRecord) {
    std::string strError;
    ASSERT_TRUE(
        TestWriteFile(m_strLog, TestLogLine(1) + "Mar 07 09:15:03.000\tERROR\t[Test] first part\r\n"));
    CFollower follower(m_strLog);
    ASSERT_TRUE(follower.m_filter.SetLevel("ERROR", strError));
    follower.Poll();
    EXPECT_EQ(follower.Text(), "Mar 07 09:15:03.000\tERROR\t[Test] first part\n");
    follower.m_sink.m_strText.clear();
    Append("second part\r\n" + TestLogLine(2) + "a line of no log\r\n");
    follower.Poll();
    // The second part goes with its error; the text after line 2 (INFO) goes with line 2.
    EXPECT_EQ(follower.Text(), "second part\n");
}

// Follow under load: the writer logs its first line and waits; the follower starts on the
// log; once it has printed that line the writer goes on. With bPause the follower is
// stopped meanwhile until the writer is thousands of lines further, so that trims remove
// lines it never read.
class VeskLogLoadTest : public VeskTest {
protected:
    void FollowUnderLoad(bool bPause, const char* pszName) {
        const int nLines = 20000;
        const std::string strLog = TestUtf8(Path(L"load.log"));
        const std::wstring strGo = Path(L"go");
        CTestProcess writer;
        ASSERT_TRUE(writer.Start(TestProgramPath("vesklog_writer"),
                                 {"load", strLog, std::to_string(nLines), TestUtf8(strGo)}, false));
        CTestProcess follower;
        ASSERT_TRUE(follower.Start(
            TestProgramPath("vesklog"),
            {"-f", "--no-notices", "--pid", std::to_string(writer.Pid()), strLog}, true));
        ASSERT_TRUE(follower.WaitForOutput("line 000001 of", 120000)) << follower.Output();
        if (bPause) follower.Pause();
        ASSERT_TRUE(TestWriteFile(strGo, "go"));
        if (bPause) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            while (TestReadFile(TestWide(strLog)).find("line 006000") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            follower.Resume();
        }
        ASSERT_EQ(writer.Wait(600000), 0) << writer.Errors();
        ASSERT_EQ(follower.Wait(120000), 0) << follower.Output().substr(0, 2000);

        const FOLLOWED followed = Parse(follower.Output());
        const std::vector<int> inFile = Parse(TestReadFile(TestWide(strLog))).numbers;
        // Each line once, in order, from the first to the last.
        size_t nTwice = 0, nGapsReported = 0, nGapsSilent = 0, nEmptyGaps = 0, nLost = 0;
        for (size_t i = 0; i < followed.numbers.size(); ++i) {
            if (followed.gaps[i]) ++nGapsReported;
            if (i == 0) continue;
            const int nStep = followed.numbers[i] - followed.numbers[i - 1];
            if (nStep <= 0) ++nTwice;
            if (nStep > 1) {
                nLost += static_cast<size_t>(nStep - 1);
                if (!followed.gaps[i]) ++nGapsSilent;
            }
            if (nStep == 1 && followed.gaps[i]) ++nEmptyGaps;
        }
        // Every line that is still in the file at the end was printed.
        size_t nSkippedInFile = 0;
        const std::set<int> printed(followed.numbers.begin(), followed.numbers.end());
        for (int n : inFile)
            if (!printed.count(n)) ++nSkippedInFile;

        std::cout << "[ figures  ] follow under load (" << pszName << "): lines written " << nLines
                  << ", printed " << printed.size() << ", printed twice " << nTwice
                  << ", skipped while still in the file " << nSkippedInFile << ", gaps reported "
                  << nGapsReported << " (" << nLost << " lines lost, " << nEmptyGaps
                  << " reported with no line lost)" << std::endl;
        RecordProperty("printed", static_cast<int>(printed.size()));
        RecordProperty("gaps", static_cast<int>(nGapsReported));

        ASSERT_FALSE(followed.numbers.empty());
        EXPECT_EQ(followed.numbers.front(), 1);
        EXPECT_EQ(followed.numbers.back(), nLines);
        EXPECT_EQ(nTwice, 0u);
        EXPECT_EQ(nGapsSilent, 0u) << Numbers(followed.numbers);
        EXPECT_EQ(nSkippedInFile, 0u);
        // A gap reported where no line is missing: the cut fell exactly after the last line
        // read. Possible, but rare; anything more is a fault.
        EXPECT_LE(nEmptyGaps, 1u);
        EXPECT_TRUE(followed.otherNotes.empty()) << followed.otherNotes.front();
        if (bPause) {
            EXPECT_GE(nGapsReported, 1u);
        }
        EXPECT_FALSE(inFile.empty());
    }
};

TEST_F(VeskLogLoadTest, FollowerKeepsUpWithAWriterAcrossTrims) {
    FollowUnderLoad(false, "following");
}

TEST_F(VeskLogLoadTest, FollowerPausedWhileTrimsDropLinesReportsEachGapOnce) {
    FollowUnderLoad(true, "paused");
}

}  // namespace
