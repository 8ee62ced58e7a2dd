// TestProcess.h: a program of the build run as a process of its own, for the reader's
// tests: its standard output (and error, apart or on the same pipe) read by a thread, its
// end waited for, and on demand paused and resumed, as a person suspends a terminal.
#pragma once

#include <string>
#include <vector>

// Path of a program built beside the tests ("vesklog", "vesklog_writer").
std::string TestProgramPath(const char* pszName);

// Sets the last write time of the file at strPath (UTF-8) to tSeconds since 1970-01-01 UTC.
bool TestSetModified(const std::string& strPath, long long tSeconds);

// True where a process started by the test takes the time zone (TZ) that SetEnvironment
// gives it. Under wine a program takes the zone of the Unix process that wine runs it in,
// which its Windows parent cannot change: it has the test's own (the test's environment).
bool TestZoneCanBeSet();

class CTestProcess {
public:
    CTestProcess();
    // Ends the process if it still runs.
    ~CTestProcess();
    CTestProcess(const CTestProcess&) = delete;
    CTestProcess& operator=(const CTestProcess&) = delete;

    // Standard input of the next Start: the file at strPath (else it is empty).
    void SetInput(const std::string& strPath);
    // An environment variable of the next Start, in place of the test's own.
    void SetEnvironment(const std::string& strName, const std::string& strValue);
    // Starts strProgram with args (UTF-8). With bMergeErrors standard error goes to the
    // pipe of standard output, in the order written.
    bool Start(const std::string& strProgram, const std::vector<std::string>& args,
               bool bMergeErrors);
    unsigned long Pid() const;

    // What the process wrote so far.
    std::string Output();
    std::string Errors();
    // Waits until the output holds strText; false after nMillis.
    bool WaitForOutput(const std::string& strText, int nMillis);

    // Waits for the end and the last of the output; the exit code, or -1 after nMillis.
    int Wait(int nMillis);
    void Pause();
    void Resume();
    void Kill();

private:
    struct Impl;
    Impl* m_pImpl;
};
