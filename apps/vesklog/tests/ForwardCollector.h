// ForwardCollector.h: the collector of the tests of vesklog --forward, a real rsyslogd on
// loopback ports (forward_collector.py), and what it received, read back from the file its
// omfile action writes in RSYSLOG_SyslogProtocol23Format.
//
// Natively a test starts and stops its own collector, in its own directory. Under wine a
// test cannot start a native program: the collector is started by a native fixture before
// the Windows tests and stopped after them (tests/CMakeLists.txt), and a test attaches to
// it by its directory.
#pragma once

#include <map>
#include <string>
#include <vector>

// A message as rsyslog wrote it: "<PRI>1 TIMESTAMP HOST APP PROCID MSGID SD MSG".
struct RECEIVED_MESSAGE {
    int nPri = -1;
    std::string strTimestamp;
    std::string strHost;
    std::string strApp;
    std::string strSdId;                        // of the first element
    std::map<std::string, std::string> params;  // its parameters, unescaped
    std::string strMsg;                         // control characters as rsyslog wrote them
    std::string strLine;
};

// Parses one line; false for a line of another form.
bool TestParseReceived(const std::string& strLine, RECEIVED_MESSAGE& message);

// The time of a TIMESTAMP ("2026-03-07T09:15:02.047+01:00") in milliseconds since 1970 UTC,
// and its offset in minutes; false for other text.
bool TestParseTimestamp(const std::string& strText, long long& nUtcMillis, int& nOffsetMinutes);

// What the collector received of a run of vesklog_writer's "threads" mode, checked message by
// message: thread t's line n ("t<t> line NNNNNN ...") must come with the PRI of level n % 6
// (facility user), the APP-NAME strApp, the structured data of the logger "Load - T<t>"
// and its level, a TIMESTAMP between nFromMillis and nToMillis (UTC), and its text whole.
struct TEST_DELIVERY {
    size_t nReceived = 0;               // the writer's lines received, copies included
    size_t nTwice = 0;                  // copies beyond the first
    size_t nMissing = 0;                // lines never received
    size_t nOutOfOrder = 0;             // a thread's line first received after a later one of it
    size_t nWrong = 0;                  // lines received with a field or text that is wrong
    size_t nGaps = 0;                   // messages of records lost to a trim
    std::vector<std::string> problems;  // the first few, for the failure message
    // Per thread, the numbers in the order received; the index in the messages of each gap.
    std::vector<std::vector<int>> received;
    std::vector<std::vector<size_t>> positions;  // of each number received, in the messages
    std::vector<size_t> gapPositions;
};

TEST_DELIVERY TestCheckDelivery(const std::vector<RECEIVED_MESSAGE>& messages, int nThreads,
                                int nCount, const std::string& strApp, long long nFromMillis,
                                long long nToMillis);
// The figures of a delivery in one line, with its first problems.
std::string TestDescribe(const TEST_DELIVERY& delivery);
// Milliseconds since 1970 UTC, now.
long long TestNowMillis();

class CTestCollector {
public:
    CTestCollector() {}
    // Stops a collector this object started.
    ~CTestCollector();
    CTestCollector(const CTestCollector&) = delete;
    CTestCollector& operator=(const CTestCollector&) = delete;

    // Starts rsyslogd in strDir (natively); again on the same ports after Stop.
    bool Start(const std::string& strDir);
    void Stop();
    // Takes the collector a fixture started in strDir.
    bool Attach(const std::string& strDir);

    std::string Url(bool bRelp) const;
    unsigned short Port(bool bRelp) const { return bRelp ? m_nRelpPort : m_nTcpPort; }

    // Everything received so far, in the order rsyslog wrote it; lines of another form are
    // counted in nOther.
    std::vector<RECEIVED_MESSAGE> Received(size_t* pnOther = nullptr) const;
    // Waits until the messages received include one whose MSG holds strText.
    bool WaitFor(const std::string& strText, int nMillis) const;
    // Waits until nothing more has come for nQuietMillis (at most nMillis in all).
    void WaitQuiet(int nQuietMillis, int nMillis) const;

private:
    bool ReadPorts();

    std::string m_strDir;
    bool m_bOwned = false;
    unsigned short m_nTcpPort = 0;
    unsigned short m_nRelpPort = 0;
};
