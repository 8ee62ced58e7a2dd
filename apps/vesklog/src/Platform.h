// Platform.h: what the reader needs of its system besides the log files (LogFileView.h) and
// the encodings (TextDecoder.h): standard output and error, the arguments, streams (standard
// input, pipes), waiting for changes while following, the process a follow ends with,
// interrupts, and the debugger output. Implemented once in posix/ and once in win32/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LineOutput.h"

// Standard output (bError false) or error as a sink. Text is buffered until Flush. On a
// Windows console it is written as wide text (WriteConsoleW); anywhere else as UTF-8.
std::unique_ptr<CTextSink> VeskStandardSink(bool bError);

// The program's arguments as UTF-8 (on Windows from the wide command line).
std::vector<std::string> VeskArguments(int argc, char** argv);

// A source read once from its start to its end: standard input, or a file name that names
// no regular file: natively a FIFO (also "<(...)"), a character device, a socket,
// /dev/stdin when standard input is a pipe; on Windows a pipe ("\\.\pipe\NAME"), the
// console or NUL.
class CInputStream {
public:
    enum { STREAM_OPEN, STREAM_FILE, STREAM_FAILED };

    CInputStream();
    ~CInputStream();
    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;

    void OpenStandardInput();
    // STREAM_OPEN for a name that is a stream; STREAM_FILE for a regular file, a directory
    // or a name that is not there (read as a log file, which says what is wrong);
    // STREAM_FAILED with the system's reason.
    int Open(const std::string& strPath, std::string& strError);
    // The next piece, as soon as some is there; false at the end (the writer closed it), on
    // a failure or after an interrupt. bDrained: nothing more was waiting after it.
    bool Read(std::string& bytes, bool& bDrained);

private:
    intptr_t m_hStream;
    bool m_bOwned;
};

// Waits for changes in the directories of followed files.
class CChangeWaiter {
public:
    CChangeWaiter();
    ~CChangeWaiter();
    CChangeWaiter(const CChangeWaiter&) = delete;
    CChangeWaiter& operator=(const CChangeWaiter&) = delete;

    // Watches the directory that holds strPath (creation, growth, renames, removal). A
    // directory that cannot be watched is looked at every interval instead.
    void Watch(const std::string& strPath);
    // Returns when something changed in a watched directory (true), nMillis have passed, or
    // an interrupt came. A change made before the call and not yet waited for counts.
    bool Wait(int nMillis);
    // Waits nMillis (or until an interrupt) without being woken by changes: a writer's lines
    // in that time cost it no wake-up of the reader. True when the changes made meanwhile
    // were not watched (natively the watches are taken away, so that they cost the writer
    // no event either): the caller looks at its files next. False when they are kept and
    // the next Wait signals them at once.
    bool Pause(int nMillis);

private:
    struct Impl;
    Impl* m_pImpl;
};

// The process whose end ends following (--pid).
class CProcessWatch {
public:
    CProcessWatch();
    ~CProcessWatch();
    CProcessWatch(const CProcessWatch&) = delete;
    CProcessWatch& operator=(const CProcessWatch&) = delete;

    // False when there is no such process (or it cannot be watched).
    bool Open(unsigned long nPid);
    // False once the process has ended.
    bool Alive();

private:
    unsigned long m_nPid;
    [[maybe_unused]] void* m_hProcess;  // Windows only
};

// From now on an interrupt (Ctrl+C, a termination request) sets a flag instead of ending
// the program, so that following ends the usual way (figures printed, exit status).
void VeskCatchInterrupts();
bool VeskInterrupted();

// The debugger output of all processes (Windows: the shared-buffer protocol of debuggers
// and viewers; there is one viewer at a time). Natively there is none.
class CDebugOutputMonitor {
public:
    CDebugOutputMonitor();
    ~CDebugOutputMonitor();
    CDebugOutputMonitor(const CDebugOutputMonitor&) = delete;
    CDebugOutputMonitor& operator=(const CDebugOutputMonitor&) = delete;

    // Becomes the viewer. False with a message when another viewer holds the buffer, or
    // where the system has no debugger output.
    bool Open(std::string& strError);
    // Waits up to nMillis for one message: the sender's process id and the text (8-bit,
    // in the ANSI code page).
    bool Next(int nMillis, unsigned long& nPid, std::string& text);

private:
    struct Impl;
    [[maybe_unused]] Impl* m_pImpl;  // none natively
};
