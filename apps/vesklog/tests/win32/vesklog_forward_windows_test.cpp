// vesklog.exe --forward under wine: the DLL writes numbered lines from two threads into a
// log that its size control trims, vesklog.exe follows it and sends it over TCP (winsock)
// to the native rsyslogd that the fixture started (forward_collector.py), whose file the
// test reads back through wine's drive Z:.

#include <chrono>
#include <iostream>
#include <thread>

#include "ForwardCollector.h"
#include "TestProcess.h"
#include "support/VeskTest.h"

namespace {

// The fixture's directory, a native path, as wine reaches it.
std::string FixtureDirectory() {
    std::string strPath = std::string("Z:") + VESKLOG_FIXTURE_COLLECTOR;
    for (char& c : strPath)
        if (c == '/') c = '\\';
    return strPath;
}

class VeskLogForwardWindowsTest : public VeskTest {};

TEST_F(VeskLogForwardWindowsTest, EveryLineOnceAcrossTrimsOverTcp) {
    const int nLines = 2000;
    CTestCollector collector;
    ASSERT_TRUE(collector.Attach(FixtureDirectory())) << "no collector in " << FixtureDirectory();
    const long long nStart = TestNowMillis();
    // The collector is the fixture's: this run's messages are told apart by their APP-NAME.
    const std::string strApp = "wine-" + std::to_string(nStart);
    const std::string strLog = TestUtf8(Path(L"load.log"));
    const std::string strGo = TestUtf8(Path(L"go"));
    CTestProcess writer, forwarder;
    // 16 KB: about 40 trims for 2,000 lines.
    ASSERT_TRUE(writer.Start(TestProgramPath("vesklog_writer"),
                             {"threads", strLog, std::to_string(nLines), "2", "16", "1000", strGo},
                             false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TestReadFile(TestWide(strLog)).find("start") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(forwarder.Start(TestProgramPath("vesklog"),
                                {"--forward", collector.Url(false), "--app-name", strApp, "--pid",
                                 std::to_string(writer.Pid()), "--stats", strLog},
                                false));
    ASSERT_TRUE(collector.WaitFor(
        strApp + " - - [vesklib@32473 prefix=\"Load\" component=\"Load\" level=\"INFO\"] start",
        60000))
        << forwarder.Errors();
    ASSERT_TRUE(TestWriteFile(TestWide(strGo), "go"));
    ASSERT_EQ(writer.Wait(300000), 0) << writer.Errors();
    ASSERT_EQ(forwarder.Wait(120000), 0) << forwarder.Errors();
    collector.WaitQuiet(500, 10000);

    std::vector<RECEIVED_MESSAGE> messages;
    for (const RECEIVED_MESSAGE& message : collector.Received())
        if (message.strApp == strApp) messages.push_back(message);
    const TEST_DELIVERY delivery =
        TestCheckDelivery(messages, 2, nLines, strApp, nStart, TestNowMillis());
    const std::string strStats = forwarder.Output();
    const size_t nTrimsAt = strStats.find("trims seen");
    const unsigned long long nTrims =
        nTrimsAt == std::string::npos ? 0 : strtoull(strStats.c_str() + nTrimsAt + 10, nullptr, 10);
    std::cout << "[ figures  ] tcp under wine: " << TestDescribe(delivery) << ", trims seen "
              << nTrims << std::endl;
    EXPECT_EQ(delivery.nReceived, static_cast<size_t>(nLines)) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nMissing, 0u);
    EXPECT_EQ(delivery.nTwice, 0u);
    EXPECT_EQ(delivery.nOutOfOrder, 0u);
    EXPECT_EQ(delivery.nWrong, 0u) << TestDescribe(delivery);
    EXPECT_EQ(delivery.nGaps, 0u) << forwarder.Errors();
    EXPECT_GE(nTrims, 20u) << strStats;
    EXPECT_EQ(forwarder.Errors(), "");
}

}  // namespace
