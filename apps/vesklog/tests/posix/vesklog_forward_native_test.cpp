// vesklog --forward natively, as it is used: the library writes numbered lines from two
// threads into a log that its size control trims, vesklog follows it as a process of its
// own and sends it to a real rsyslogd on loopback ports (forward_collector.py), which
// writes what it received; the test reads that back. Over tcp:// and relp://, with the
// collector stopped and started again, with vesklog killed and started again with --state,
// and with a collector that is not there yet or a name that does not resolve.
//
// The writer paces its lines (8,000 a second) so that vesklog keeps up with the trims; the
// test of what a follower loses at full speed is the follower's own (vesklog_follow_test).
// Every process runs in the time zone Europe/Berlin, so that a TIMESTAMP without the
// right offset falls outside the time of the run.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <thread>

#include "ForwardCollector.h"
#include "TestProcess.h"
#include "support/VeskTest.h"

namespace {

const int LINES = 20000;
const int THREADS = 2;
const char RATE[] = "8000";
// The window of unacknowledged RELP messages and the records the state may lag behind.
const size_t RELP_WINDOW = 128;
const size_t STATE_EVERY = 128;

class VeskLogForwardTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        m_strWork = TestUtf8(VeskTest::m_strDir);
        m_strLog = m_strWork + "/load.log";
        m_strGo = m_strWork + "/go";
        ASSERT_TRUE(m_collector.Start(m_strWork + "/collector")) << "rsyslogd did not start";
    }
    void TearDown() override {
        m_collector.Stop();
        VeskTest::TearDown();
    }

    // Starts the writer on the log with the size limit given; it logs "start" and waits.
    void StartWriter(CTestProcess& writer, int nLimitKb) {
        ASSERT_TRUE(writer.Start(TestProgramPath("vesklog_writer"),
                                 {"threads", m_strLog, std::to_string(LINES),
                                  std::to_string(THREADS), std::to_string(nLimitKb), RATE, m_strGo},
                                 false));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (TestReadFile(TestWide(m_strLog)).find("start") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool StartForwarder(CTestProcess& forwarder, bool bRelp, const CTestProcess& writer,
                        const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--forward", m_collector.Url(bRelp), "--pid",
                                         std::to_string(writer.Pid()), "--stats"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(m_strLog);
        return forwarder.Start(TestProgramPath("vesklog"), args, false);
    }
    void Go() { ASSERT_TRUE(TestWriteFile(TestWide(m_strGo), "go")); }
    // Waits until the collector has received line n of thread 1.
    bool WaitForLine(int n, int nMillis) {
        char szText[32];
        snprintf(szText, sizeof(szText), "t1 line %06d", n);
        return m_collector.WaitFor(szText, nMillis);
    }
    TEST_DELIVERY Delivery() {
        m_collector.WaitQuiet(300, 10000);
        return TestCheckDelivery(m_collector.Received(), THREADS, LINES, "load", m_nStart,
                                 TestNowMillis());
    }
    // Forwards with RELP at the size limit given and stops the collector for 2 s once
    // 2,000 lines of thread 1 are received; what was received at the end.
    TEST_DELIVERY RunWithTheCollectorAway(CTestProcess& forwarder, int nLimitKb) {
        CTestProcess writer;
        StartWriter(writer, nLimitKb);
        EXPECT_TRUE(StartForwarder(forwarder, true, writer));
        EXPECT_TRUE(m_collector.WaitFor("start", 20000)) << forwarder.Errors();
        Go();
        EXPECT_TRUE(WaitForLine(2000, 30000));
        m_collector.Stop();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(m_collector.Start(m_strWork + "/collector"));
        EXPECT_EQ(writer.Wait(120000), 0) << writer.Errors();
        EXPECT_EQ(forwarder.Wait(60000), 0) << forwarder.Errors();
        return Delivery();
    }
    static unsigned long long Figure(const std::string& strStats, const char* pszName) {
        const size_t nAt = strStats.find(pszName);
        return nAt == std::string::npos
                   ? 0
                   : strtoull(strStats.c_str() + nAt + strlen(pszName), nullptr, 10);
    }

    CTestCollector m_collector;
    std::string m_strWork;
    std::string m_strLog;
    std::string m_strGo;
    long long m_nStart = TestNowMillis();
};

class VeskLogForwardSchemeTest : public VeskLogForwardTest,
                                 public ::testing::WithParamInterface<bool> {};

// 20,000 lines from two threads at a limit of 48 KB (about 135 trims): each line once, in
// order per thread, whole, with its PRI, TIMESTAMP and structured data.
TEST_P(VeskLogForwardSchemeTest, EveryLineOnceAcrossTrims) {
    const bool bRelp = GetParam();
    CTestProcess writer, forwarder;
    StartWriter(writer, 48);
    ASSERT_TRUE(StartForwarder(forwarder, bRelp, writer));
    ASSERT_TRUE(m_collector.WaitFor("start", 20000)) << forwarder.Errors();
    Go();
    ASSERT_EQ(writer.Wait(120000), 0) << writer.Errors();
    ASSERT_EQ(forwarder.Wait(60000), 0) << forwarder.Errors();
    const TEST_DELIVERY delivery = Delivery();
    const unsigned long long nTrims = Figure(forwarder.Output(), "trims seen");
    std::cout << "[ figures  ] " << (bRelp ? "relp" : "tcp") << ": " << TestDescribe(delivery)
              << ", trims seen " << nTrims << std::endl;
    EXPECT_EQ(delivery.nReceived, static_cast<size_t>(LINES)) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nMissing, 0u);
    EXPECT_EQ(delivery.nTwice, 0u);
    EXPECT_EQ(delivery.nOutOfOrder, 0u);
    EXPECT_EQ(delivery.nWrong, 0u) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nGaps, 0u) << forwarder.Errors();
    EXPECT_GE(nTrims, 100u) << forwarder.Output();
    EXPECT_EQ(forwarder.Errors(), "");
    // The offset is the zone's for the time of the line.
    const std::vector<RECEIVED_MESSAGE> received = m_collector.Received();
    ASSERT_FALSE(received.empty());
    const RECEIVED_MESSAGE& last = received.back();
    long long nUtc = 0;
    int nOffset = 0;
    ASSERT_TRUE(TestParseTimestamp(last.strTimestamp, nUtc, nOffset)) << last.strLine;
    const time_t tUtc = static_cast<time_t>(nUtc / 1000);
    struct tm local;
    localtime_r(&tUtc, &local);
    EXPECT_EQ(nOffset * 60, local.tm_gmtoff) << last.strLine;
}

INSTANTIATE_TEST_SUITE_P(Schemes, VeskLogForwardSchemeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Relp" : "Tcp");
                         });

// The collector stopped for 2 s while the writer goes on: with RELP nothing is missing
// while the log still holds the lines (a limit of 4 MB: no trim at all).
TEST_F(VeskLogForwardTest, CollectorStoppedAndStartedAgainMissesNothingWithRelp) {
    CTestProcess forwarder;
    const TEST_DELIVERY delivery = RunWithTheCollectorAway(forwarder, 4096);
    std::cout << "[ figures  ] relp, collector stopped 2 s: " << TestDescribe(delivery)
              << std::endl;
    EXPECT_EQ(delivery.nMissing, 0u) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nOutOfOrder, 0u);
    EXPECT_EQ(delivery.nWrong, 0u) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nGaps, 0u);
    EXPECT_LE(delivery.nTwice, RELP_WINDOW);
    // It said what it did.
    const std::string strErrors = forwarder.Errors();
    EXPECT_NE(strErrors.find("connection lost"), std::string::npos) << strErrors;
    EXPECT_NE(strErrors.find("trying again in"), std::string::npos) << strErrors;
    EXPECT_NE(strErrors.find(": connected; sending the"), std::string::npos) << strErrors;
}

// The same with a limit of 16 KB: while the collector is away the log is trimmed past the
// place, and the records lost are one gap message, where they are missing, and counted.
TEST_F(VeskLogForwardTest, RecordsTrimmedAwayWhileTheCollectorIsDownAreAGap) {
    CTestProcess forwarder;
    const TEST_DELIVERY delivery = RunWithTheCollectorAway(forwarder, 16);
    std::cout << "[ figures  ] relp, collector stopped 2 s at 16 KB: " << TestDescribe(delivery)
              << std::endl;
    ASSERT_GE(delivery.nGaps, 1u) << TestDescribe(delivery);
    EXPECT_GT(delivery.nMissing, 1000u);
    EXPECT_EQ(delivery.nWrong, 0u) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nOutOfOrder, 0u);
    // Each thread's lines jump only across a gap message: none is lost silently.
    for (size_t t = 0; t < delivery.received.size(); ++t) {
        const std::vector<int>& numbers = delivery.received[t];
        const std::vector<size_t>& positions = delivery.positions[t];
        for (size_t i = 1; i < numbers.size(); ++i) {
            if (numbers[i] <= numbers[i - 1] + 1) continue;
            const bool bGapBetween =
                std::any_of(delivery.gapPositions.begin(), delivery.gapPositions.end(),
                            [&](size_t k) { return k > positions[i - 1] && k < positions[i]; });
            EXPECT_TRUE(bGapBetween) << "t" << t + 1 << " jumps from " << numbers[i - 1] << " to "
                                     << numbers[i] << " without a gap message";
        }
    }
    const RECEIVED_MESSAGE* pGap = nullptr;
    const std::vector<RECEIVED_MESSAGE> received = m_collector.Received();
    for (const RECEIVED_MESSAGE& message : received)
        if (message.strSdId == "gap@32473") pGap = &message;
    ASSERT_NE(pGap, nullptr);
    EXPECT_EQ(pGap->nPri, 12);
    EXPECT_EQ(pGap->params.at("log"), m_strLog);
    // The collector was away for 2 s: the records between are missing (several trims came
    // meanwhile, so their bytes are not known).
    ASSERT_EQ(pGap->params.count("missing_ms"), 1u) << pGap->strLine;
    EXPECT_GT(atoll(pGap->params.at("missing_ms").c_str()), 1000) << pGap->strLine;
    EXPECT_NE(pGap->strMsg.find("records were trimmed away before they were read: those after "),
              std::string::npos);
    EXPECT_NE(forwarder.Errors().find("trimmed away before they were read"), std::string::npos);
    EXPECT_EQ(Figure(forwarder.Output(), "gaps         "), delivery.nGaps);
}

// vesklog killed mid-run and started again with the same state: no line missing; twice at
// most the records not yet known delivered.
class VeskLogForwardKillTest : public VeskLogForwardSchemeTest {};

TEST_P(VeskLogForwardKillTest, KilledAndStartedAgainGoesOnFromTheState) {
    const bool bRelp = GetParam();
    const std::string strState = m_strWork + "/forward.state";
    CTestProcess writer, first, second;
    // 1 MB holds the lines of 1.5 s: trims come, and the log still holds the place.
    StartWriter(writer, 1024);
    ASSERT_TRUE(StartForwarder(first, bRelp, writer, {"--state", strState}));
    ASSERT_TRUE(m_collector.WaitFor("start", 20000)) << first.Errors();
    Go();
    ASSERT_TRUE(WaitForLine(3000, 30000));
    first.Kill();
    EXPECT_NE(first.Wait(10000), 0);
    ASSERT_TRUE(StartForwarder(second, bRelp, writer, {"--state", strState}));
    ASSERT_EQ(writer.Wait(120000), 0) << writer.Errors();
    ASSERT_EQ(second.Wait(60000), 0) << second.Errors();
    const TEST_DELIVERY delivery = Delivery();
    std::cout << "[ figures  ] " << (bRelp ? "relp" : "tcp")
              << ", killed and started again: " << TestDescribe(delivery) << std::endl;
    EXPECT_EQ(delivery.nMissing, 0u) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nOutOfOrder, 0u);
    EXPECT_EQ(delivery.nWrong, 0u) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nGaps, 0u) << second.Errors();
    if (bRelp) {
        // The window not yet acknowledged, and what was acknowledged since the last save.
        EXPECT_LE(delivery.nTwice, RELP_WINDOW + STATE_EVERY);
    } else {
        // What was written since the last save: at most a write of 64 KiB of messages and
        // the one being written.
        EXPECT_LE(delivery.nTwice, 2 * 64 * 1024 / 100u);
    }
    EXPECT_EQ(second.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Schemes, VeskLogForwardKillTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Relp" : "Tcp");
                         });

// A collector that is not there yet: vesklog says so, tries again with growing pauses, reads
// nothing meanwhile, and sends everything once it is there.
TEST_F(VeskLogForwardTest, CollectorNotThereYetIsTriedAgainUntilItIs) {
    m_collector.Stop();
    CTestProcess writer, forwarder;
    StartWriter(writer, 4096);
    ASSERT_TRUE(StartForwarder(forwarder, false, writer));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string strBefore = forwarder.Errors();
    EXPECT_NE(strBefore.find(m_collector.Url(false) + ": cannot connect: Connection refused; "
                                                      "trying again in 0.25 s"),
              std::string::npos)
        << strBefore;
    EXPECT_NE(strBefore.find("trying again in 0.5 s"), std::string::npos) << strBefore;
    ASSERT_TRUE(m_collector.Start(m_strWork + "/collector"));
    Go();
    ASSERT_EQ(writer.Wait(120000), 0) << writer.Errors();
    ASSERT_EQ(forwarder.Wait(60000), 0) << forwarder.Errors();
    const TEST_DELIVERY delivery = Delivery();
    EXPECT_EQ(delivery.nReceived, static_cast<size_t>(LINES)) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nMissing + delivery.nTwice + delivery.nWrong, 0u) << TestDescribe(delivery);
    EXPECT_NE(forwarder.Errors().find(": connected"), std::string::npos) << forwarder.Errors();
}

// A name that does not resolve is no bad option (DNS may come back): vesklog keeps trying
// and says why; an interrupt ends it.
TEST_F(VeskLogForwardTest, NameThatDoesNotResolveIsTriedAgain) {
    ASSERT_TRUE(TestWriteFile(TestWide(m_strLog), "Mar 07 09:15:02.047\tINFO\tone\r\n"));
    CTestProcess forwarder;
    ASSERT_TRUE(forwarder.Start(TestProgramPath("vesklog"),
                                {"--forward", "tcp://no-such-host.invalid:5140", m_strLog}, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::string strErrors = forwarder.Errors();
    EXPECT_NE(strErrors.find("tcp://no-such-host.invalid:5140: cannot connect: "),
              std::string::npos)
        << strErrors;
    EXPECT_NE(strErrors.find("trying again in 0.5 s"), std::string::npos) << strErrors;
    kill(static_cast<pid_t>(forwarder.Pid()), SIGINT);
    // Ended by the interrupt with the record read... none: nothing is read before the
    // collector takes it.
    EXPECT_EQ(forwarder.Wait(10000), 1) << forwarder.Errors();
}

// A FIFO has no place to keep: refused before anything is connected.
TEST_F(VeskLogForwardTest, AStreamIsNoLogToForward) {
    const std::string strFifo = m_strWork + "/fifo";
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    CTestProcess forwarder;
    ASSERT_TRUE(forwarder.Start(TestProgramPath("vesklog"),
                                {"--forward", m_collector.Url(false), strFifo}, false));
    EXPECT_EQ(forwarder.Wait(10000), 2);
    EXPECT_NE(forwarder.Errors().find("--forward: " + strFifo + ": a stream, not a log file"),
              std::string::npos)
        << forwarder.Errors();
}

// Several logs over one connection: each with its own APP-NAME and its own place in the
// state; a second run with the same state sends what came since, nothing twice.
TEST_F(VeskLogForwardTest, SeveralLogsKeepTheirOwnPlaces) {
    const std::string strA = m_strWork + "/Pump.log", strB = m_strWork + "/Motor.log";
    const std::string strState = m_strWork + "/two.state";
    ASSERT_TRUE(TestWriteFile(TestWide(strA), "Mar 07 09:15:02.047\tINFO\t[Pump] a1\r\n"));
    ASSERT_TRUE(TestWriteFile(TestWide(strB), "Mar 07 09:15:02.048\tERROR\t[Motor] b1\r\n"));
    const auto run = [&]() {
        CTestProcess sleeper, forwarder;
        EXPECT_TRUE(sleeper.Start("/bin/sleep", {"1"}, false));
        EXPECT_TRUE(forwarder.Start(TestProgramPath("vesklog"),
                                    {"--forward", m_collector.Url(true), "--state", strState,
                                     "--pid", std::to_string(sleeper.Pid()), strA, strB},
                                    false));
        EXPECT_EQ(forwarder.Wait(30000), 0) << forwarder.Errors();
        EXPECT_EQ(forwarder.Errors(), "");
        m_collector.WaitQuiet(300, 5000);
    };
    run();
    {
        std::ofstream a(strA, std::ios::app), b(strB, std::ios::app);
        a << "Mar 07 09:15:03.000\tWARN\t[Pump] a2\r\n";
        b << "Mar 07 09:15:03.001\tDEBUG\t[Motor] b2\r\n";
    }
    run();
    std::vector<std::string> got;
    for (const RECEIVED_MESSAGE& message : m_collector.Received())
        got.push_back(message.strApp + " " + std::to_string(message.nPri) + " " + message.strMsg);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{"Motor 11 b1", "Motor 15 b2", "Pump 12 a2", "Pump 14 a1"}));
}

}  // namespace
