// One run of vesklog: the files read once, followed, or the debugger output watched.

#include "VeskLogRun.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "Forwarder.h"
#include "LineSplitter.h"
#include "LogReader.h"
#include "Platform.h"
#include "VeskLogApp.h"

namespace {

const int BURST_MILLIS = VESKLOG_BURST_MILLIS;

bool WantColor(const std::string& strWhen, CTextSink& out) {
    if (strWhen == "never") return false;
    if (strWhen == "auto") {
        const char* pszNoColor = std::getenv("NO_COLOR");
        const char* pszTerm = std::getenv("TERM");
        if (!out.IsTerminal() || (pszNoColor && *pszNoColor) ||
            (pszTerm && std::string(pszTerm) == "dumb"))
            return false;
    }
    return out.EnableColor();
}

VESKLOG_OUTPUT_OPTIONS OutputOptions(const VESKLOG_OPTIONS& options, CTextSink& out) {
    VESKLOG_OUTPUT_OPTIONS outputOptions;
    outputOptions.bJson = options.bJson;
    outputOptions.bColor = !options.bJson && WantColor(options.strColor, out);
    outputOptions.bFileNames = options.astrFiles.size() > 1;
    outputOptions.bRaw = options.bRaw;
    return outputOptions;
}

// Reads one file to its end, once. Returns false after an error message.
bool ReadOnce(CLogReader& reader, CRun& run) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int nResult = reader.Poll(false);
        if (nResult == CLogReader::POLL_READ) return true;
        if (nResult == CLogReader::POLL_MORE) continue;
        if (nResult == CLogReader::POLL_BUSY) {
            // A writer holds the file while it writes the lines that have come together (the
            // lines of several threads share one open); seconds of it mean someone else.
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            run.Notes().Note(reader.Name() + ": held open by another process");
            return false;
        }
        run.Notes().Note(reader.Name() + ": " +
                         (nResult == CLogReader::POLL_MISSING
                              ? std::string("No such file or directory")
                              : reader.Error()));
        return false;
    }
}

// Opens the sources of the options in the order given: a stream is read to its end at once,
// a file handed to onFile(path, pipeline), which returns false on an error. False when a
// source could not be opened or onFile failed.
template <typename F>
bool ForEachSource(const VESKLOG_OPTIONS& options, CRun& run, F onFile) {
    bool bOk = true;
    for (const std::string& strFile : options.astrFiles) {
        std::unique_ptr<CInputStream> pStream;
        if (!run.OpenSource(strFile, pStream)) {
            bOk = false;
            continue;
        }
        CLinePipeline& pipeline = *run.Pipeline(strFile, pStream != nullptr);
        if (pStream)
            run.ReadStream(*pStream, pipeline);
        else if (!onFile(strFile, pipeline))
            bOk = false;
    }
    return bOk;
}

// The file mode: each file and stream read once, in the order given.
int RunFiles(const VESKLOG_OPTIONS& options, CRun& run) {
    const bool bError =
        !ForEachSource(options, run, [&](const std::string& strFile, CLinePipeline& pipeline) {
            CLogReader reader(strFile, strFile, pipeline, run.Notes());
            const bool bRead = ReadOnce(reader, run);
            pipeline.EndOfData();
            run.Out().Flush();
            return bRead;
        });
    return run.Finish(bError);
}

// The follow mode: streams read to their end first, then the files followed until an
// interrupt or the end of --pid's process, with one last look that takes what was
// written up to then.
int RunFollow(const VESKLOG_OPTIONS& options, CRun& run) {
    CProcessWatch watch;
    if (options.nPid && !watch.Open(options.nPid))
        return VeskUsageError(run.Out(), run.Err(),
                              "--pid: no process with the id " + std::to_string(options.nPid));
    VeskCatchInterrupts();
    std::vector<std::unique_ptr<CLogReader>> readers;
    CChangeWaiter waiter;
    bool bError =
        !ForEachSource(options, run, [&](const std::string& strFile, CLinePipeline& pipeline) {
            readers.emplace_back(new CLogReader(strFile, strFile, pipeline, run.Notes()));
            waiter.Watch(strFile);
            return true;
        });
    std::vector<bool> abFailed(readers.size(), false);
    bool bLast = false;
    bool bChanged = false;  // the look just made was for a change
    std::chrono::steady_clock::time_point lastStart;
    while (!readers.empty()) {
        bool bBusy = false;
        for (size_t i = 0; i < readers.size(); ++i) {
            if (abFailed[i]) continue;
            int nResult;
            while ((nResult = readers[i]->Poll(!bLast)) == CLogReader::POLL_MORE) {
            }
            if (nResult == CLogReader::POLL_BUSY) bBusy = true;
            if (nResult == CLogReader::POLL_FAILED) {
                run.Notes().Note(readers[i]->Name() + ": " + readers[i]->Error());
                abFailed[i] = true;
                bError = true;
            }
        }
        run.Out().Flush();
        // The last look waits for a file held by a writer, but not for good.
        if (bLast &&
            (!bBusy || std::chrono::steady_clock::now() - lastStart > std::chrono::seconds(5)))
            break;
        if (std::all_of(abFailed.begin(), abFailed.end(), [](bool b) { return b; })) break;
        if (!bLast && (VeskInterrupted() || (options.nPid && !watch.Alive()))) {
            // One last look takes what was written up to the end.
            bLast = true;
            lastStart = std::chrono::steady_clock::now();
            continue;
        }
        // A change is looked at at once; then what a writer goes on writing is read in
        // bursts, a moment apart, instead of one look (and one wake-up of this process,
        // which the writer pays for) for each of its lines.
        // The moment is short enough that a trim drops no line before it is read.
        if (bChanged && !bBusy) {
            bChanged = false;
            int nPause = std::min(BURST_MILLIS, options.nIntervalMillis);
            for (const auto& pReader : readers)
                nPause = std::min(nPause, pReader->NextPauseMillis(nPause));
            if (nPause > 0 && waiter.Pause(nPause)) continue;
        }
        bChanged = waiter.Wait(bBusy ? 2 : options.nIntervalMillis);
    }
    return run.Finish(bError);
}

// Splits text into lines (without line ends); a last piece without one is a line as well.
template <typename F>
void ForEachLine(const std::string& text, F take) {
    size_t nStart = 0;
    while (nStart < text.size()) {
        size_t nEnd = text.find('\n', nStart);
        const size_t nNext = nEnd == std::string::npos ? text.size() : nEnd + 1;
        if (nEnd == std::string::npos) nEnd = text.size();
        if (nEnd > nStart && text[nEnd - 1] == '\r') --nEnd;
        take(text.substr(nStart, nEnd - nStart));
        nStart = nNext;
    }
}

// The debug-output mode: what processes send, a pipeline for each, until an interrupt or
// the end of --pid's process.
int RunDebugOutput(const VESKLOG_OPTIONS& options, CRun& run) {
    CDebugOutputMonitor monitor;
    std::string strError;
    if (!monitor.Open(strError)) {
        run.Err().Write("vesklog: " + strError + "\n");
        run.Err().Flush();
        return VESKLOG_EXIT_ERROR;
    }
    CProcessWatch watch;
    if (options.nPid && !watch.Open(options.nPid)) {
        run.Err().Write("vesklog: --pid: no process with the id " + std::to_string(options.nPid) +
                        "\n");
        return VESKLOG_EXIT_ERROR;
    }
    VeskCatchInterrupts();
    std::map<unsigned long, CLinePipeline*> pipelines;
    bool bEnding = false;
    for (;;) {
        unsigned long nPid = 0;
        std::string text;
        // Once the watched process has ended, what it sent is taken until all is quiet.
        if (monitor.Next(bEnding ? 300 : options.nIntervalMillis, nPid, text)) {
            CLinePipeline*& pPipeline = pipelines[nPid];
            if (!pPipeline) pPipeline = run.Pipeline(std::string(), true, false);
            ForEachLine(text, [&](const std::string& line) { pPipeline->Line(line, nPid); });
            // A message is whole: its record is complete.
            pPipeline->Pause();
            run.Out().Flush();
            continue;
        }
        run.Out().Flush();
        if (bEnding || VeskInterrupted()) break;
        if (options.nPid && !watch.Alive()) bEnding = true;
    }
    for (const auto& pipeline : pipelines) pipeline.second->EndOfData();
    return run.Finish(false);
}

}  // namespace

void CAppNotes::Note(const std::string& strText) {
    // After everything printed before it, when both go to one place.
    m_out.Flush();
    m_err.Write("vesklog: " + VeskEscapeControls(strText) + "\n");
    m_err.Flush();
}

void CRun::Configure() { m_pOutput.reset(new CLineOutput(m_out, OutputOptions(m_options, m_out))); }

int CRun::Run() {
    if (m_options.bForward) return VeskRunForward(m_options.forward, *this);
    if (m_options.bDebugOutput) return RunDebugOutput(m_options, *this);
    if (m_options.bFollow) return RunFollow(m_options, *this);
    return RunFiles(m_options, *this);
}

CLinePipeline* CRun::Pipeline(const std::string& strName, bool bStream, bool bNotes) {
    VESKLOG_PIPELINE_OPTIONS lines = m_options.lines;
    lines.bNotices = m_options.bNotices;
    // Following starts at the last 10 records of a file, as tail -f does; --stats
    // counts all of them, and a stream is shown from its start.
    if (m_options.bFollow && !m_options.bLinesGiven && !bStream && !m_options.bStats) {
        lines.bLast = true;
        lines.nLast = 10;
    }
    m_pipelines.emplace_back(new CLinePipeline(
        lines, m_filter, m_decoder, m_options.bStats ? nullptr : m_pOutput.get(),
        m_options.bStats ? &m_stats : nullptr, bNotes ? &m_notes : nullptr, strName));
    return m_pipelines.back().get();
}

CLinePipeline* CRun::Pipeline(const std::string& strName, CRecordSink& sink, CNoteSink& notes) {
    VESKLOG_PIPELINE_OPTIONS lines;
    lines.bNotices = false;
    m_pipelines.emplace_back(new CLinePipeline(lines, m_filter, m_decoder, &sink,
                                               m_options.bStats ? &m_stats : nullptr, &notes,
                                               strName));
    return m_pipelines.back().get();
}

void CRun::ReadStream(CInputStream& stream, CLinePipeline& pipeline) {
    CLineSplitter splitter;
    std::string pending, chunk;
    unsigned long long nOffset = 0;  // of pending's first byte
    const auto take = [&pipeline](const VESKLOG_LINE& line) { pipeline.Line(line); };
    bool bDrained = false;
    while (stream.Read(chunk, bDrained)) {
        pending += chunk;
        const size_t nTaken = splitter.Feed(pending.data(), pending.size(), nOffset, false, take);
        pending.erase(0, nTaken);
        nOffset += nTaken;
        if (bDrained && !m_options.lines.bLast) {
            pipeline.Pause();
            m_out.Flush();
        }
    }
    splitter.Feed(pending.data(), pending.size(), nOffset, true, take);
    pipeline.EndOfData();
    m_out.Flush();
}

bool CRun::OpenSource(const std::string& strFile, std::unique_ptr<CInputStream>& pStream) {
    pStream.reset(new CInputStream);
    if (strFile == "-") {
        pStream->OpenStandardInput();
        return true;
    }
    std::string strError;
    const int nOpen = pStream->Open(strFile, strError);
    if (nOpen == CInputStream::STREAM_FAILED) {
        m_notes.Note(strFile + ": " + strError);
        return false;
    }
    if (nOpen == CInputStream::STREAM_FILE) pStream.reset();
    return true;
}

int CRun::Finish(bool bError) {
    unsigned long long nSelected = 0;
    for (const auto& pPipeline : m_pipelines) nSelected += pPipeline->Selected();
    if (m_options.bStats) m_stats.Print(m_out, m_options.bJson, m_options.bRaw);
    m_out.Flush();
    if (bError) return VESKLOG_EXIT_ERROR;
    return nSelected > 0 ? VESKLOG_EXIT_SELECTED : VESKLOG_EXIT_NONE;
}
