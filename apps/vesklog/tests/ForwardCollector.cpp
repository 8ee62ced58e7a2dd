// The collector of the forwarding tests and what it received.

#include "ForwardCollector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/VeskTest.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
std::string Quoted(const std::string& strText) { return "'" + strText + "'"; }
#endif

const char* const LEVELS[] = {"CRIT", "ERROR", "WARN", "INFO", "FUNC", "DEBUG"};
const int SEVERITIES[] = {2, 3, 4, 6, 7, 7};

}  // namespace

long long TestNowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_DELIVERY TestCheckDelivery(const std::vector<RECEIVED_MESSAGE>& messages, int nThreads,
                                int nCount, const std::string& strApp, long long nFromMillis,
                                long long nToMillis) {
    TEST_DELIVERY delivery;
    delivery.received.resize(static_cast<size_t>(nThreads));
    delivery.positions.resize(static_cast<size_t>(nThreads));
    std::vector<std::vector<int>> copies(static_cast<size_t>(nThreads));
    const auto problem = [&delivery](const std::string& strText) {
        if (delivery.problems.size() < 5) delivery.problems.push_back(strText);
    };
    for (size_t k = 0; k < messages.size(); ++k) {
        const RECEIVED_MESSAGE& message = messages[k];
        if (message.strSdId == "gap@32473") {
            ++delivery.nGaps;
            delivery.gapPositions.push_back(k);
            continue;
        }
        int nThread = 0, nLine = 0;
        if (sscanf(message.strMsg.c_str(), "t%d line %d", &nThread, &nLine) != 2) continue;
        if (nThread < 1 || nThread > nThreads || nLine < 1) {
            problem("a line of no thread: " + message.strLine);
            ++delivery.nWrong;
            continue;
        }
        const size_t t = static_cast<size_t>(nThread - 1);
        ++delivery.nReceived;
        delivery.received[t].push_back(nLine);
        delivery.positions[t].push_back(k);
        if (copies[t].size() <= static_cast<size_t>(nLine))
            copies[t].resize(static_cast<size_t>(nLine) + 1, 0);
        ++copies[t][static_cast<size_t>(nLine)];

        char szText[96];
        snprintf(szText, sizeof(szText), "t%d line %06d %s", nThread, nLine,
                 std::string(static_cast<size_t>(36 - nLine % 29), '.').c_str());
        std::string strText = szText;
        if (nLine % 97 == 0) strText += "#012second part";
        const std::string strPrefix = "Load - T" + std::to_string(nThread);
        long long nUtc = 0;
        int nOffset = 0;
        std::string strWrong;
        if (message.nPri != 8 + SEVERITIES[nLine % 6])
            strWrong = "PRI";
        else if (message.strApp != strApp)
            strWrong = "APP-NAME";
        else if (message.strSdId != "vesklib@32473" || message.params.size() != 4 ||
                 message.params.at("prefix") != strPrefix ||
                 message.params.at("component") != "Load" ||
                 message.params.at("logger") != "T" + std::to_string(nThread) ||
                 message.params.at("level") != LEVELS[nLine % 6])
            strWrong = "structured data";
        else if (!TestParseTimestamp(message.strTimestamp, nUtc, nOffset) ||
                 nUtc < nFromMillis - 2000 || nUtc > nToMillis + 2000)
            strWrong = "TIMESTAMP";
        else if (message.strMsg != strText)
            strWrong = "text";
        if (!strWrong.empty()) {
            ++delivery.nWrong;
            problem(strWrong + ": " + message.strLine);
        }
    }
    for (int t = 0; t < nThreads; ++t) {
        const int nLines = nCount / nThreads + (t + 1 <= nCount % nThreads ? 1 : 0);
        std::vector<int>& seen = copies[static_cast<size_t>(t)];
        seen.resize(static_cast<size_t>(nLines) + 1, 0);
        for (int n = 1; n <= nLines; ++n) {
            const int nCopies = seen[static_cast<size_t>(n)];
            if (nCopies == 0) {
                if (delivery.nMissing == 0)
                    problem("t" + std::to_string(t + 1) + " line " + std::to_string(n) +
                            " missing (the first)");
                ++delivery.nMissing;
            }
            if (nCopies > 1) delivery.nTwice += static_cast<size_t>(nCopies - 1);
        }
        // First receptions in order: a line first seen after a later line of its thread.
        std::vector<bool> first(static_cast<size_t>(nLines) + 2, false);
        int nHighest = 0;
        for (int n : delivery.received[static_cast<size_t>(t)]) {
            if (n > nLines + 1) continue;
            if (!first[static_cast<size_t>(n)]) {
                first[static_cast<size_t>(n)] = true;
                if (n < nHighest) ++delivery.nOutOfOrder;
            }
            nHighest = std::max(nHighest, n);
        }
    }
    return delivery;
}

std::string TestDescribe(const TEST_DELIVERY& delivery) {
    std::string strText =
        "received " + std::to_string(delivery.nReceived) + ", twice " +
        std::to_string(delivery.nTwice) + ", missing " + std::to_string(delivery.nMissing) +
        ", out of order " + std::to_string(delivery.nOutOfOrder) + ", wrong " +
        std::to_string(delivery.nWrong) + ", gaps " + std::to_string(delivery.nGaps);
    for (const std::string& strProblem : delivery.problems) strText += "\n  " + strProblem;
    return strText;
}

bool TestParseReceived(const std::string& strLine, RECEIVED_MESSAGE& message) {
    message = RECEIVED_MESSAGE();
    message.strLine = strLine;
    if (strLine.size() < 4 || strLine[0] != '<') return false;
    const size_t nClose = strLine.find('>');
    if (nClose == std::string::npos || strLine.compare(nClose + 1, 2, "1 ") != 0) return false;
    message.nPri = atoi(strLine.substr(1, nClose - 1).c_str());
    size_t nAt = nClose + 3;
    std::string strProcId, strMsgId;
    for (std::string* pField :
         {&message.strTimestamp, &message.strHost, &message.strApp, &strProcId, &strMsgId}) {
        const size_t nSpace = strLine.find(' ', nAt);
        if (nSpace == std::string::npos) return false;
        *pField = strLine.substr(nAt, nSpace - nAt);
        nAt = nSpace + 1;
    }
    if (nAt >= strLine.size()) return false;
    if (strLine[nAt] == '-') {
        nAt += 1;
    } else {
        // Elements "[ID name="value" ...]"; the parameters of the first are kept.
        bool bFirst = true;
        while (nAt < strLine.size() && strLine[nAt] == '[') {
            ++nAt;
            const size_t nIdEnd = strLine.find_first_of(" ]", nAt);
            if (nIdEnd == std::string::npos) return false;
            if (bFirst) message.strSdId = strLine.substr(nAt, nIdEnd - nAt);
            nAt = nIdEnd;
            while (nAt < strLine.size() && strLine[nAt] == ' ') {
                const size_t nEq = strLine.find("=\"", nAt + 1);
                if (nEq == std::string::npos) return false;
                const std::string strName = strLine.substr(nAt + 1, nEq - nAt - 1);
                std::string strValue;
                size_t i = nEq + 2;
                for (; i < strLine.size() && strLine[i] != '"'; ++i) {
                    if (strLine[i] == '\\' && i + 1 < strLine.size()) ++i;
                    strValue += strLine[i];
                }
                if (i >= strLine.size()) return false;
                if (bFirst) message.params[strName] = strValue;
                nAt = i + 1;
            }
            if (nAt >= strLine.size() || strLine[nAt] != ']') return false;
            ++nAt;
            bFirst = false;
        }
    }
    if (nAt < strLine.size() && strLine[nAt] == ' ') ++nAt;
    message.strMsg = strLine.substr(nAt);
    return true;
}

bool TestParseTimestamp(const std::string& strText, long long& nUtcMillis, int& nOffsetMinutes) {
    int nYear, nMonth, nDay, nHour, nMinute, nSecond, nMillis, nOffHours, nOffMinutes;
    char cSign;
    if (strText.size() != 29 ||
        sscanf(strText.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &nYear, &nMonth, &nDay,
               &nHour, &nMinute, &nSecond, &nMillis, &cSign, &nOffHours, &nOffMinutes) != 10 ||
        (cSign != '+' && cSign != '-'))
        return false;
    // Days since 1970 of the civil date (proleptic Gregorian).
    const int y = nYear - (nMonth <= 2 ? 1 : 0);
    const int nEra = (y >= 0 ? y : y - 399) / 400;
    const int nYoe = y - nEra * 400;
    const int nDoy = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    const int nDoe = nYoe * 365 + nYoe / 4 - nYoe / 100 + nDoy;
    const long long nDays = static_cast<long long>(nEra) * 146097 + nDoe - 719468;
    nOffsetMinutes = (cSign == '-' ? -1 : 1) * (nOffHours * 60 + nOffMinutes);
    nUtcMillis = ((nDays * 24 + nHour) * 60 + nMinute) * 60000LL + nSecond * 1000LL + nMillis -
                 nOffsetMinutes * 60000LL;
    return true;
}

CTestCollector::~CTestCollector() {
    if (m_bOwned) Stop();
}

bool CTestCollector::Start(const std::string& strDir) {
#ifdef _WIN32
    (void)strDir;
    return false;
#else
    m_strDir = strDir;
    m_bOwned = true;
    const std::string strCommand = Quoted(VESKLOG_PYTHON) + " " + Quoted(VESKLOG_COLLECTOR) +
                                   " start " + Quoted(strDir) + " --owner " +
                                   std::to_string(getpid()) + " > /dev/null";
    return std::system(strCommand.c_str()) == 0 && ReadPorts();
#endif
}

void CTestCollector::Stop() {
#ifndef _WIN32
    if (m_strDir.empty()) return;
    const std::string strCommand =
        Quoted(VESKLOG_PYTHON) + " " + Quoted(VESKLOG_COLLECTOR) + " stop " + Quoted(m_strDir);
    if (std::system(strCommand.c_str()) != 0) ADD_FAILURE() << "cannot stop " << strCommand;
#endif
}

bool CTestCollector::Attach(const std::string& strDir) {
    m_strDir = strDir;
    m_bOwned = false;
    return ReadPorts();
}

bool CTestCollector::ReadPorts() {
    std::istringstream in(TestReadFile(TestWide(m_strDir + "/collector")));
    unsigned nTcp = 0, nRelp = 0;
    if (!(in >> nTcp >> nRelp) || nTcp == 0 || nTcp > 65535 || nRelp == 0 || nRelp > 65535)
        return false;
    m_nTcpPort = static_cast<unsigned short>(nTcp);
    m_nRelpPort = static_cast<unsigned short>(nRelp);
    return true;
}

std::string CTestCollector::Url(bool bRelp) const {
    return std::string(bRelp ? "relp" : "tcp") + "://127.0.0.1:" + std::to_string(Port(bRelp));
}

std::vector<RECEIVED_MESSAGE> CTestCollector::Received(size_t* pnOther) const {
    std::vector<RECEIVED_MESSAGE> messages;
    size_t nOther = 0;
    std::istringstream in(TestReadFile(TestWide(m_strDir + "/received.log")));
    for (std::string strLine; std::getline(in, strLine);) {
        RECEIVED_MESSAGE message;
        if (TestParseReceived(strLine, message))
            messages.push_back(message);
        else
            ++nOther;
    }
    if (pnOther) *pnOther = nOther;
    return messages;
}

bool CTestCollector::WaitFor(const std::string& strText, int nMillis) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    for (;;) {
        if (TestReadFile(TestWide(m_strDir + "/received.log")).find(strText) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CTestCollector::WaitQuiet(int nQuietMillis, int nMillis) const {
    const auto start = std::chrono::steady_clock::now();
    size_t nLast = 0;
    auto lastChange = start;
    for (;;) {
        const size_t nSize = TestReadFile(TestWide(m_strDir + "/received.log")).size();
        const auto now = std::chrono::steady_clock::now();
        if (nSize != nLast) {
            nLast = nSize;
            lastChange = now;
        }
        if (now - lastChange >= std::chrono::milliseconds(nQuietMillis) ||
            now - start >= std::chrono::milliseconds(nMillis))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
