// VeskLogRun.h: one run of vesklog once its options are checked, in one of three ways:
// the files and streams read once, followed, or the debugger output watched. What the ways
// share is here: the filter and the decoder the options built, the pipeline of each source,
// the output, the figures of --stats, the notes on standard error, and the exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LineFilter.h"
#include "LineOutput.h"
#include "LinePipeline.h"
#include "LogStats.h"
#include "TextDecoder.h"
#include "VeskLogOptions.h"

class CInputStream;

// How long a follower lets a change gather the writes that come after it before it looks.
const int VESKLOG_BURST_MILLIS = 20;

// Notes on standard error, each after everything printed before it.
class CAppNotes : public CNoteSink {
public:
    CAppNotes(CTextSink& out, CTextSink& err) : m_out(out), m_err(err) {}
    void Note(const std::string& strText) override;

private:
    CTextSink& m_out;
    CTextSink& m_err;
};

class CRun {
public:
    // options must outlive the run; the checks fill them, Filter() and Decoder() before
    // Configure().
    CRun(const VESKLOG_OPTIONS& options, CTextSink& out, CTextSink& err)
        : m_options(options), m_out(out), m_err(err), m_notes(out, err) {}

    CLineFilter& Filter() { return m_filter; }
    CTextDecoder& Decoder() { return m_decoder; }

    // Once the options are checked: the output they ask for.
    void Configure();
    // Runs the way the options ask for; returns the exit status.
    int Run();

    // The pipeline of one source; bStream for standard input and other streams. Without
    // bNotes no note says that a source holds no log (the debugger output carries the
    // text of every program).
    CLinePipeline* Pipeline(const std::string& strName, bool bStream, bool bNotes = true);
    // The pipeline of a file whose records go to sink (--forward): every record the
    // filters select, from the start, no notices; --stats counts them as well. Its note
    // goes to notes.
    CLinePipeline* Pipeline(const std::string& strName, CRecordSink& sink, CNoteSink& notes);
    // Reads a stream to its end; records go out whenever the stream has nothing more
    // waiting (with -n N, the last N once it ends).
    void ReadStream(CInputStream& stream, CLinePipeline& pipeline);
    // Opens the source at strFile: a stream, or (pStream null) a file for a reader. False
    // after a message.
    bool OpenSource(const std::string& strFile, std::unique_ptr<CInputStream>& pStream);
    // The figures, and the exit status by the records selected.
    int Finish(bool bError);

    const VESKLOG_OPTIONS& Options() const { return m_options; }
    CTextSink& Out() { return m_out; }
    CTextSink& Err() { return m_err; }
    CAppNotes& Notes() { return m_notes; }
    CLogStats& Stats() { return m_stats; }

private:
    const VESKLOG_OPTIONS& m_options;
    CTextSink& m_out;
    CTextSink& m_err;
    CLineFilter m_filter;
    CTextDecoder m_decoder;
    std::unique_ptr<CLineOutput> m_pOutput;
    CLogStats m_stats;
    CAppNotes m_notes;
    std::vector<std::unique_ptr<CLinePipeline>> m_pipelines;
};
