// The vesklog program: options, help, and the runs over files, standard input and the
// debugger output.

#include "VeskLogApp.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "LineFilter.h"
#include "LinePipeline.h"
#include "LogReader.h"
#include "LogStats.h"
#include "Platform.h"
#include "TextDecoder.h"
#include "core/LogLayout.h"
#include "platform/Environment.h"

namespace {

const char VERSION[] = "vesklog 0.1.0";

const char USAGE[] =
    "Usage: vesklog [OPTIONS] [FILE...]\n"
    "Try 'vesklog --help' for more information.\n";

const char HELP_HEAD[] =
    "NAME\n"
    "    vesklog - read, filter and follow VeskLib logs\n"
    "\n"
    "SYNOPSIS\n"
    "    vesklog [OPTIONS] [FILE...]\n"
    "    vesklog [OPTIONS] --app NAME\n"
    "    vesklog [OPTIONS] --debug-output          (Windows)\n"
    "\n"
    "DESCRIPTION\n"
    "    Prints the lines of VeskLib log files that pass the filters, decoded from the\n"
    "    file's 8-bit encoding (the ANSI code page on Windows, UTF-8 elsewhere), without\n"
    "    the carriage returns. Without a FILE (or with -) it reads standard input.\n"
    "\n"
    "    With --follow it waits for new lines and keeps its place when the library's size\n"
    "    control trims the log: it goes on after the last line it read, so no line comes\n"
    "    twice and none still in the file is skipped. When a trim removed lines before\n"
    "    they could be read, it says so once on standard error. A log that is removed or\n"
    "    replaced is opened again by its name.\n"
    "\n"
    "    vesklog only reads: it never writes a log and never takes the lock that writers\n"
    "    hold for a line, so following a log never delays or drops a writer's line.\n"
    "\n"
    "    The notice lines of a trim are shown as such (--no-notices hides them). Lines\n"
    "    that continue a message with line breaks belong to the line before them.\n"
    "\n";

const char HELP_TAIL[] =
    "\n"
    "TIMES\n"
    "    --since and --until take the line's own time form: \"Dec 23\", \"Dec 23 12:00\",\n"
    "    \"Dec 23 12:00:05.250\", or a time of day alone, \"12:00\", \"12:00:05\". Each is as\n"
    "    precise as written: --until 12:00 includes 12:00:59.999. A time of day alone\n"
    "    applies to every day (since after until spans midnight). The line carries no\n"
    "    year: a log that crosses New Year orders by position, and a date belongs to the\n"
    "    year of the log's first line, or the next one when that is nearer to it.\n"
    "\n"
    "EXIT STATUS\n"
    "    0  lines were printed (or counted by --stats)\n"
    "    1  no line matched\n"
    "    2  an error: a missing file, a bad option, no debugger output buffer\n"
    "\n"
    "ENVIRONMENT\n"
    "    Temp      the directory of the default log (--app); natively then TMPDIR, /tmp\n"
    "    NO_COLOR  when set and not empty, --color=auto does not colour\n"
    "\n"
    "EXAMPLES\n"
    "    vesklog --level WARN Recorder.log        warnings and worse\n"
    "    vesklog -f --app Recorder                follow Recorder's default log\n"
    "    vesklog --prefix Motor --since 12:00 Recorder.log\n"
    "    vesklog --grep 'timeout|refused' --json Recorder.log | jq .message\n"
    "    vesklog --stats Recorder.log\n"
    "    vesklog --debug-output --level ERROR     errors of debug-output loggers\n";

// The help laid out as a manual page, with the options from their definitions: each
// group under its title, the option's names, then its description wrapped below the right
// column.
class CManualFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        return std::string(HELP_HEAD) + "OPTIONS\n" + make_groups(app, mode) + HELP_TAIL;
    }
    std::string make_group(std::string group, bool,
                           std::vector<const CLI::Option*> opts) const override {
        std::string strOut = "    " + group + "\n";
        for (const CLI::Option* pOption : opts) {
            const std::string strNames =
                "      " + make_option_name(pOption, false) + make_option_opts(pOption);
            const std::string strText = pOption->get_description();
            // Words of the description, in lines of at most LINE_WIDTH columns.
            std::string strLine = strNames.size() < COLUMN
                                      ? strNames + std::string(COLUMN - strNames.size(), ' ')
                                      : strNames + "\n" + std::string(COLUMN, ' ');
            size_t nColumn = COLUMN;
            for (size_t nPos = 0; nPos < strText.size();) {
                size_t nEnd = strText.find(' ', nPos);
                if (nEnd == std::string::npos) nEnd = strText.size();
                const std::string strWord = strText.substr(nPos, nEnd - nPos);
                if (nColumn > COLUMN && nColumn + 1 + strWord.size() > LINE_WIDTH) {
                    strLine += "\n" + std::string(COLUMN, ' ');
                    nColumn = COLUMN;
                }
                if (nColumn > COLUMN) {
                    strLine += ' ';
                    ++nColumn;
                }
                strLine += strWord;
                nColumn += strWord.size();
                nPos = nEnd + 1;
            }
            strOut += strLine + "\n";
        }
        return strOut;
    }

private:
    static const size_t COLUMN = 32;
    static const size_t LINE_WIDTH = 86;
};

struct VESKLOG_OPTIONS {
    std::vector<std::string> astrFiles;
    std::string strApp;
    bool bFollow = false;
    unsigned long nPid = 0;
    double dInterval = 0.25;
    std::string strLevel;
    std::vector<std::string> astrPrefixes;
    std::string strSince;
    std::string strUntil;
    std::string strExpression;
    bool bIgnoreCase = false;
    bool bInvert = false;
    std::string strEncoding = "ansi";
    bool bNoNotices = false;
    std::string strColor = "auto";
    bool bStats = false;
    bool bJson = false;
    bool bDebugOutput = false;
};

class CAppNotes : public CNoteSink {
public:
    CAppNotes(CTextSink& out, CTextSink& err) : m_out(out), m_err(err) {}
    void Note(const std::string& strText) override {
        // After everything printed before it, when both go to one place.
        m_out.Flush();
        m_err.Write("vesklog: " + strText + "\n");
        m_err.Flush();
    }

private:
    CTextSink& m_out;
    CTextSink& m_err;
};

int UsageError(CTextSink& out, CTextSink& err, const std::string& strMessage) {
    out.Flush();
    err.Write("vesklog: " + strMessage + "\n" + USAGE);
    err.Flush();
    return VESKLOG_EXIT_ERROR;
}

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

// Splits text into lines (without line ends); a last piece without one is a line as well.
template <typename F>
void ForEachLine(const std::string& text, F take) {
    size_t nStart = 0;
    while (nStart < text.size()) {
        size_t nEnd = text.find('\n', nStart);
        const size_t nNext = nEnd == std::string::npos ? text.size() : nEnd + 1;
        if (nEnd == std::string::npos) nEnd = text.size();
        if (nEnd > nStart && text[nEnd - 1] == '\r') --nEnd;
        take(text.substr(nStart, nEnd - nStart), nStart);
        nStart = nNext;
    }
}

unsigned long long ReadStandardInput(CLinePipeline& pipeline) {
    std::string pending;
    std::string chunk;
    unsigned long long nOffset = 0;
    while (VeskReadStandardInput(chunk)) {
        pending += chunk;
        const size_t nLast = pending.rfind('\n');
        if (nLast == std::string::npos) continue;
        ForEachLine(pending.substr(0, nLast + 1), [&](const std::string& line, size_t nAt) {
            pipeline.Line(line, nOffset + nAt);
        });
        nOffset += nLast + 1;
        pending.erase(0, nLast + 1);
    }
    ForEachLine(pending,
                [&](const std::string& line, size_t nAt) { pipeline.Line(line, nOffset + nAt); });
    return pipeline.Selected();
}

int RunDebugOutput(const VESKLOG_OPTIONS& options, const CLineFilter& filter,
                   const CTextDecoder& decoder, CLineOutput* pOutput, CLogStats* pStats,
                   CTextSink& out, CTextSink& err, unsigned long long& nSelected) {
    CDebugOutputMonitor monitor;
    std::string strError;
    if (!monitor.Open(strError)) {
        err.Write("vesklog: " + strError + "\n");
        err.Flush();
        return VESKLOG_EXIT_ERROR;
    }
    CProcessWatch watch;
    if (options.nPid && !watch.Open(options.nPid)) {
        err.Write("vesklog: no process with the id " + std::to_string(options.nPid) + "\n");
        return VESKLOG_EXIT_ERROR;
    }
    VeskCatchInterrupts();
    std::map<unsigned long, std::unique_ptr<CLinePipeline>> pipelines;
    const int nWait = std::max(1, static_cast<int>(options.dInterval * 1000));
    bool bEnding = false;
    for (;;) {
        unsigned long nPid = 0;
        std::string text;
        // Once the watched process has ended, what it sent is taken until all is quiet.
        if (monitor.Next(bEnding ? 300 : nWait, nPid, text)) {
            std::unique_ptr<CLinePipeline>& pPipeline = pipelines[nPid];
            if (!pPipeline)
                pPipeline.reset(new CLinePipeline(filter, decoder, pOutput, pStats,
                                                  !options.bNoNotices, std::string()));
            ForEachLine(text,
                        [&](const std::string& line, size_t) { pPipeline->Line(line, nPid); });
            out.Flush();
            continue;
        }
        out.Flush();
        if (bEnding || VeskInterrupted()) break;
        if (options.nPid && !watch.Alive()) bEnding = true;
    }
    for (const auto& pipeline : pipelines) nSelected += pipeline.second->Selected();
    return VESKLOG_EXIT_SELECTED;
}

// Reads one file to its end, once. Returns false after an error message.
bool ReadOnce(CLogReader& reader, CTextSink& out, CTextSink& err) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int nResult = reader.Poll(false);
        if (nResult == CLogReader::POLL_READ) return true;
        if (nResult == CLogReader::POLL_MORE) continue;
        if (nResult == CLogReader::POLL_BUSY) {
            // A writer holds the file for one line at a time; longer means someone else.
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            out.Flush();
            err.Write("vesklog: " + reader.Name() + ": held open by another process\n");
            return false;
        }
        out.Flush();
        err.Write("vesklog: " + reader.Name() + ": " +
                  (nResult == CLogReader::POLL_MISSING ? std::string("No such file or directory")
                                                       : reader.Error()) +
                  "\n");
        return false;
    }
}

}  // namespace

std::string VeskDefaultLogPath(const std::string& strApp) {
    const std::wstring strName = VeskUtf8ToWide(strApp);
    std::wstring strPath;
    VeskJoinDefaultLogPath(strPath, VeskTempDirectory().c_str(), VESK_PATH_SEPARATOR,
                           strName.c_str());
    return VeskWideToUtf8(strPath.data(), strPath.size());
}

int VeskLogMain(const std::vector<std::string>& args, CTextSink& out, CTextSink& err) {
    VESKLOG_OPTIONS options;
    CLI::App app("vesklog", "vesklog");
    app.formatter(std::make_shared<CManualFormatter>());
    // Options start with '-' on every system: "/tmp/x.log" is a file, also on Windows.
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help", "Show this help and exit")->group("General");
    app.set_version_flag("--version", VERSION, "Show the version and exit")->group("General");
    app.add_option("FILE", options.astrFiles, "Log files to read (- for standard input)")
        ->group("Input");
    app.add_option("--app", options.strApp,
                   "Read the default log of application NAME: <Temp>/NAME.log")
        ->option_text("NAME")
        ->group("Input");
    app.add_option("--encoding", options.strEncoding,
                   "The file's 8-bit encoding: ansi (the default: the ANSI code page on "
                   "Windows, UTF-8 elsewhere), utf-8, cp1252, latin1, cpNNN ...")
        ->option_text("NAME")
        ->group("Input");
    app.add_flag("--debug-output", options.bDebugOutput,
                 "Windows: print what processes send to the debugger output (debug-output "
                 "loggers, the fallback after a file failure), with their process ids")
        ->group("Input");

    app.add_option("--level", options.strLevel,
                   "Lines at LEVEL or more severe: CRIT, ERROR, WARN, INFO, FUNC, DEBUG or "
                   "0 to 5")
        ->option_text("LEVEL")
        ->group("Filters");
    app.add_option("--prefix", options.astrPrefixes,
                   "Lines whose prefix is TEXT (inside the brackets); a component name "
                   "selects all its loggers. Repeat for any of several")
        ->option_text("TEXT")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("Filters");
    app.add_option("--since", options.strSince, "Lines at or after TIME (see TIMES)")
        ->option_text("TIME")
        ->group("Filters");
    app.add_option("--until", options.strUntil, "Lines at or before TIME")
        ->option_text("TIME")
        ->group("Filters");
    app.add_option("--grep", options.strExpression,
                   "Lines whose message matches the regular expression (ECMAScript)")
        ->option_text("REGEX")
        ->group("Filters");
    app.add_flag("-i,--ignore-case", options.bIgnoreCase, "--grep ignores case")->group("Filters");
    app.add_flag("-v,--invert", options.bInvert, "Lines that do not pass the filters")
        ->group("Filters");

    app.add_flag("-f,--follow", options.bFollow,
                 "Wait for new lines, across trims, removal and replacement of the log")
        ->group("Following");
    app.add_option("--pid", options.nPid,
                   "With --follow or --debug-output: stop once process PID has ended")
        ->option_text("PID")
        ->group("Following");
    app.add_option("-s,--sleep-interval", options.dInterval,
                   "Seconds between looks when no change is signalled (default 0.25)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.001, 3600.0))
        ->group("Following");

    // "--color" alone means always; a value is given only as "--color=WHEN", so that the
    // next argument stays a file (see the argument list below).
    app.add_option("--color", options.strColor,
                   "Colour by level: auto (on a terminal, unless NO_COLOR is set), always "
                   "(also --color alone), never")
        ->option_text("[=WHEN]")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->group("Output");
    app.add_flag("--no-notices", options.bNoNotices, "Hide the notice lines of trims")
        ->group("Output");
    app.add_flag("--json", options.bJson,
                 "One JSON object per line: offset, time, level, level_name, prefix, message")
        ->group("Output");
    app.add_flag("--stats", options.bStats,
                 "Instead of the lines: lines per level and per prefix, first and last time, "
                 "trims seen, lines per minute")
        ->group("Output");

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    for (std::string& strArg : reversed)
        if (strArg == "--color") strArg = "--color=always";
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out.Write(app.help());
        out.Flush();
        return VESKLOG_EXIT_SELECTED;
    } catch (const CLI::CallForVersion&) {
        out.Write(std::string(VERSION) + "\n");
        out.Flush();
        return VESKLOG_EXIT_SELECTED;
    } catch (const CLI::ParseError& e) {
        return UsageError(out, err, e.what());
    }

    CLineFilter filter;
    std::string strError;
    if ((!options.strLevel.empty() && !filter.SetLevel(options.strLevel, strError)) ||
        (!options.strSince.empty() && !filter.SetSince(options.strSince, strError)) ||
        (!options.strUntil.empty() && !filter.SetUntil(options.strUntil, strError)) ||
        (!options.strExpression.empty() &&
         !filter.SetExpression(options.strExpression, options.bIgnoreCase, strError)))
        return UsageError(out, err, strError);
    for (const std::string& strPrefix : options.astrPrefixes) filter.AddPrefix(strPrefix);
    filter.SetInvert(options.bInvert);

    CTextDecoder decoder;
    if (!decoder.Select(options.strEncoding, strError)) return UsageError(out, err, strError);
    if (options.bDebugOutput && (!options.astrFiles.empty() || !options.strApp.empty()))
        return UsageError(out, err, "--debug-output reads no files");
    if (options.nPid && !options.bFollow && !options.bDebugOutput)
        return UsageError(out, err, "--pid needs --follow or --debug-output");

    if (!options.strApp.empty()) options.astrFiles.push_back(VeskDefaultLogPath(options.strApp));
    if (options.astrFiles.empty() && !options.bDebugOutput) options.astrFiles.push_back("-");

    VESKLOG_OUTPUT_OPTIONS outputOptions;
    outputOptions.bJson = options.bJson;
    outputOptions.bColor = !options.bJson && WantColor(options.strColor, out);
    outputOptions.bFileNames = options.astrFiles.size() > 1;
    CLineOutput output(out, outputOptions);
    CLogStats stats;
    CLineOutput* pOutput = options.bStats ? nullptr : &output;
    CLogStats* pStats = options.bStats ? &stats : nullptr;
    CAppNotes notes(out, err);

    unsigned long long nSelected = 0;
    bool bError = false;
    if (options.bDebugOutput) {
        if (RunDebugOutput(options, filter, decoder, pOutput, pStats, out, err, nSelected) !=
            VESKLOG_EXIT_SELECTED)
            return VESKLOG_EXIT_ERROR;
    } else {
        std::vector<std::unique_ptr<CLinePipeline>> pipelines;
        std::vector<std::unique_ptr<CLogReader>> readers;
        for (const std::string& strFile : options.astrFiles) {
            pipelines.emplace_back(
                new CLinePipeline(filter, decoder, pOutput, pStats, !options.bNoNotices, strFile));
            if (strFile == "-") {
                ReadStandardInput(*pipelines.back());
                continue;
            }
            readers.emplace_back(new CLogReader(strFile, strFile, *pipelines.back(), notes));
        }

        if (!options.bFollow) {
            for (const auto& pReader : readers) bError = !ReadOnce(*pReader, out, err) || bError;
            if (bError) err.Write(USAGE);
        } else {
            CProcessWatch watch;
            if (options.nPid && !watch.Open(options.nPid))
                return UsageError(out, err,
                                  "no process with the id " + std::to_string(options.nPid));
            VeskCatchInterrupts();
            CChangeWaiter waiter;
            for (const std::string& strFile : options.astrFiles)
                if (strFile != "-") waiter.Watch(strFile);
            std::vector<bool> abFailed(readers.size(), false);
            const int nWait = std::max(1, static_cast<int>(options.dInterval * 1000));
            bool bLast = false;
            std::chrono::steady_clock::time_point lastStart;
            for (;;) {
                bool bBusy = false;
                for (size_t i = 0; i < readers.size(); ++i) {
                    if (abFailed[i]) continue;
                    int nResult;
                    while ((nResult = readers[i]->Poll(!bLast)) == CLogReader::POLL_MORE) {
                    }
                    if (nResult == CLogReader::POLL_BUSY) bBusy = true;
                    if (nResult == CLogReader::POLL_FAILED) {
                        notes.Note(readers[i]->Name() + ": " + readers[i]->Error());
                        abFailed[i] = true;
                        bError = true;
                    }
                }
                out.Flush();
                // The last look waits for a file held by a writer, but not for good.
                if (bLast && (!bBusy || std::chrono::steady_clock::now() - lastStart >
                                            std::chrono::seconds(5)))
                    break;
                if (!readers.empty() &&
                    std::all_of(abFailed.begin(), abFailed.end(), [](bool b) { return b; }))
                    break;
                if (!bLast && (VeskInterrupted() || (options.nPid && !watch.Alive()))) {
                    // One last look takes what was written up to the end.
                    bLast = true;
                    lastStart = std::chrono::steady_clock::now();
                    continue;
                }
                waiter.Wait(bBusy ? 2 : nWait);
            }
        }
        for (const auto& pPipeline : pipelines) nSelected += pPipeline->Selected();
    }

    if (options.bStats) stats.Print(out, options.bJson);
    out.Flush();
    if (bError) return VESKLOG_EXIT_ERROR;
    return nSelected > 0 ? VESKLOG_EXIT_SELECTED : VESKLOG_EXIT_NONE;
}
