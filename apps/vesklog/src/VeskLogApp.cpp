// The vesklog program: the options and their checks, the help, and the three ways to run:
// reading files and streams once, following them, and the debugger output.

#include "VeskLogApp.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "LineFilter.h"
#include "LinePipeline.h"
#include "LineSplitter.h"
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
    "    Prints the records of VeskLib log files that pass the filters, decoded from the\n"
    "    file's 8-bit encoding (the ANSI code page on Windows, UTF-8 elsewhere), without\n"
    "    the carriage returns. Without a FILE (or with -) it reads standard input. A FILE\n"
    "    that is no regular file (a pipe, a FIFO, /dev/stdin, <(...)) is read as a stream,\n"
    "    to its end, also with --follow.\n"
    "\n"
    "    A record is a log line with the lines that continue its message (a message logged\n"
    "    with line breaks). Every filter decides on the record whole (--grep searches all\n"
    "    of its message), --json gives it as one object and --stats counts it once. A line\n"
    "    of text that continues no log line is a record of its own.\n"
    "\n"
    "    What the log holds never drives the terminal: its control characters (C0 but TAB,\n"
    "    DEL, C1) are shown escaped, C0 and DEL as \\xHH (\\x1b for ESC), C1 as \\uHHHH\n"
    "    (\\u009b), unless --raw. A line longer than 64 KiB is shown cut, ending in\n"
    "    \"...[vesklog: N bytes left out]\", and the next line is found as usual. A file in\n"
    "    which no line has the layout of a VeskLib log is still shown, with a note on\n"
    "    standard error (\"not a VeskLib log?\").\n"
    "\n"
    "    The notice lines of a trim are shown when no filter is given and the output is\n"
    "    text; with a filter or --json only with --notices; --no-notices hides them. A\n"
    "    notice is no record: it never makes the exit status 0.\n"
    "\n"
    "    -n N prints the last N of the records selected, -n +K those from the K-th on.\n"
    "    --follow starts at the last 10 records of each file (as tail -f does) unless -n\n"
    "    says otherwise; a stream is shown from its start (-n N: its last N records, once\n"
    "    it ends).\n"
    "\n"
    "    With --follow it waits for new lines and keeps its place when the library's size\n"
    "    control trims the log: it goes on after the last line it read, so no line comes\n"
    "    twice and none still in the file is skipped. When a trim removed lines before\n"
    "    they could be read, it says so once on standard error. A log that is removed or\n"
    "    replaced is opened again by its name.\n"
    "\n"
    "    vesklog only reads: it never writes a log and never takes the lock that writers\n"
    "    hold for a line, so following a log never delays or drops a writer's line.\n"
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
    "    0  records were printed (or counted by --stats); notices do not count\n"
    "    1  no record was selected\n"
    "    2  an error: a missing file, a bad option or value, no debugger output buffer\n"
    "\n"
    "ENVIRONMENT\n"
    "    Temp      the directory of the default log (--app); natively then TMPDIR, /tmp\n"
    "    NO_COLOR  when set and not empty, --color=auto does not colour\n"
    "\n"
    "EXAMPLES\n"
    "    vesklog --level WARN Recorder.log        warnings and worse\n"
    "    vesklog -f --app Recorder                follow Recorder's default log\n"
    "    vesklog -n 50 --level ERROR Recorder.log the last 50 errors\n"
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

// The options as given, checked: what VeskLogMain runs with.
struct VESKLOG_OPTIONS {
    std::vector<std::string> astrFiles;
    bool bFollow = false;
    unsigned long nPid = 0;
    int nIntervalMillis = 250;
    VESKLOG_PIPELINE_OPTIONS lines;  // -n, as given
    bool bLinesGiven = false;
    bool bNotices = true;  // as the rule of the notices decides
    std::string strColor = "auto";
    bool bStats = false;
    bool bJson = false;
    bool bRaw = false;
    bool bDebugOutput = false;
    std::string strEncoding = "ansi";
};

// What the command line says, before its checks.
struct VESKLOG_ARGUMENTS {
    std::vector<std::string> astrFiles;
    std::string strApp;
    bool bFollow = false;
    std::string strPid;
    std::string strInterval;
    std::string strLines;
    std::string strLevel;
    std::vector<std::string> astrPrefixes;
    bool bNoPrefix = false;
    std::string strSince;
    std::string strUntil;
    std::string strExpression;
    bool bIgnoreCase = false;
    bool bInvert = false;
    std::string strEncoding = "ansi";
    bool bNotices = false;
    bool bNoNotices = false;
    std::string strColor = "auto";
    bool bRaw = false;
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
        m_err.Write("vesklog: " + VeskEscapeControls(strText) + "\n");
        m_err.Flush();
    }

private:
    CTextSink& m_out;
    CTextSink& m_err;
};

int UsageError(CTextSink& out, CTextSink& err, const std::string& strMessage) {
    out.Flush();
    err.Write("vesklog: " + VeskEscapeControls(strMessage) + "\n" + USAGE);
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

// A decimal number of digits alone, at most nMax.
bool ParseCount(const std::string& strText, unsigned long long nMax, unsigned long long& nValue) {
    if (strText.empty() || strText.size() > 20) return false;
    unsigned long long n = 0;
    for (char c : strText) {
        if (c < '0' || c > '9') return false;
        const unsigned long long nDigit = static_cast<unsigned long long>(c - '0');
        if (n > (nMax - nDigit) / 10) return false;
        n = n * 10 + nDigit;
    }
    nValue = n;
    return true;
}

// "--color WHEN" as "--color=WHEN", and "--color" alone as "--color=always", so that the
// argument after a bare --color stays a file. Arguments after "--" are files.
std::vector<std::string> JoinColor(const std::vector<std::string>& args) {
    std::vector<std::string> joined;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            joined.insert(joined.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (args[i] != "--color") {
            joined.push_back(args[i]);
        } else if (i + 1 < args.size() &&
                   (args[i + 1] == "auto" || args[i + 1] == "always" || args[i + 1] == "never")) {
            joined.push_back("--color=" + args[++i]);
        } else {
            joined.push_back("--color=always");
        }
    }
    return joined;
}

// The command line into arguments; -1 to go on, else the exit status (help, version, or an
// error already reported).
int ParseArguments(const std::vector<std::string>& args, CTextSink& out, CTextSink& err,
                   VESKLOG_ARGUMENTS& a, CLI::App& app) {
    app.formatter(std::make_shared<CManualFormatter>());
    // Options start with '-' on every system: "/tmp/x.log" is a file, also on Windows.
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help", "Show this help and exit")->group("General");
    app.set_version_flag("--version", VERSION, "Show the version and exit")->group("General");
    app.add_option("FILE", a.astrFiles, "Log files to read (- for standard input)")->group("Input");
    app.add_option("--app", a.strApp, "Read the default log of application NAME: <Temp>/NAME.log")
        ->option_text("NAME")
        ->group("Input");
    app.add_option("--encoding", a.strEncoding,
                   "The file's 8-bit encoding: ansi (the default: the ANSI code page on "
                   "Windows, UTF-8 elsewhere), utf-8, cp1252, latin1, cpNNN ... (one that "
                   "keeps ASCII as it is)")
        ->option_text("NAME")
        ->group("Input");
    app.add_flag("--debug-output", a.bDebugOutput,
                 "Windows: print what processes send to the debugger output (debug-output "
                 "loggers, the fallback after a file failure), with their process ids")
        ->group("Input");

    app.add_option("--level", a.strLevel,
                   "Records at LEVEL or more severe: CRIT, ERROR, WARN, INFO, FUNC, DEBUG or "
                   "a number (0 to 5 have names)")
        ->option_text("LEVEL")
        ->group("Filters");
    app.add_option("--prefix", a.astrPrefixes,
                   "Records whose prefix is TEXT (inside the brackets; \"\" for \"[]\"); a "
                   "component name selects all its loggers. Repeat for any of several")
        ->option_text("TEXT")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("Filters");
    app.add_flag("--no-prefix", a.bNoPrefix,
                 "Records whose log line has no prefix (with --prefix: either)")
        ->group("Filters");
    app.add_option("--since", a.strSince, "Records at or after TIME (see TIMES)")
        ->option_text("TIME")
        ->group("Filters");
    app.add_option("--until", a.strUntil, "Records at or before TIME")
        ->option_text("TIME")
        ->group("Filters");
    app.add_option("--grep", a.strExpression,
                   "Records whose message (all its lines) matches the regular expression "
                   "(ECMAScript; ^ and $ at each line)")
        ->option_text("REGEX")
        ->group("Filters");
    app.add_flag("-i,--ignore-case", a.bIgnoreCase, "--grep ignores case")->group("Filters");
    app.add_flag("-v,--invert", a.bInvert, "Records that do not pass the filters")
        ->group("Filters");

    app.add_option("-n,--lines", a.strLines,
                   "The last N records selected; +K: from the K-th on. With --follow the "
                   "default is 10")
        ->option_text("[+]N")
        ->group("Output");
    app.add_flag("-f,--follow", a.bFollow,
                 "Wait for new lines, across trims, removal and replacement of the log; "
                 "starts at the last 10 records")
        ->group("Following");
    app.add_option("--pid", a.strPid,
                   "With --follow or --debug-output: stop once process PID has ended")
        ->option_text("PID")
        ->group("Following");
    app.add_option("-s,--sleep-interval", a.strInterval,
                   "Seconds between looks when no change is signalled (0.001 to 3600, "
                   "default 0.25)")
        ->option_text("SECONDS")
        ->group("Following");

    app.add_option("--color", a.strColor,
                   "Colour by level: auto (on a terminal, unless NO_COLOR is set), always "
                   "(also --color alone), never")
        ->option_text("[WHEN]")
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->group("Output");
    app.add_flag("--raw", a.bRaw,
                 "Show control characters as the log holds them (they may drive the "
                 "terminal)")
        ->group("Output");
    app.add_flag("--notices", a.bNotices,
                 "Show the notice lines of trims also with filters or --json")
        ->group("Output");
    app.add_flag("--no-notices", a.bNoNotices, "Never show the notice lines of trims")
        ->group("Output");
    app.add_flag("--json", a.bJson,
                 "One JSON object per record: kind, offset, time, level, level_name, prefix, "
                 "message (with its line breaks)")
        ->group("Output");
    app.add_flag("--stats", a.bStats,
                 "Instead of the records: records per level and per prefix, first and last "
                 "time, trims seen, records per minute")
        ->group("Output");

    const std::vector<std::string> joined = JoinColor(args);
    std::vector<std::string> reversed(joined.rbegin(), joined.rend());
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
    return -1;
}

// Checks every value and builds the filter and the decoder; false with the message of the
// first value that is wrong, which names its option.
bool CheckArguments(const VESKLOG_ARGUMENTS& a, const CLI::App& app, VESKLOG_OPTIONS& options,
                    CLineFilter& filter, CTextDecoder& decoder, std::string& strError) {
    const auto Given = [&app](const char* pszOption) { return app.count(pszOption) > 0; };
    std::string strWhy;
    if (Given("--level") && !filter.SetLevel(a.strLevel, strWhy))
        return strError = "--level: " + strWhy, false;
    if (Given("--since") && !filter.SetSince(a.strSince, strWhy))
        return strError = "--since: " + strWhy, false;
    if (Given("--until") && !filter.SetUntil(a.strUntil, strWhy))
        return strError = "--until: " + strWhy, false;
    if (Given("--grep") && !filter.SetExpression(a.strExpression, a.bIgnoreCase, strWhy))
        return strError = "--grep: " + strWhy, false;
    for (const std::string& strPrefix : a.astrPrefixes) filter.AddPrefix(strPrefix);
    if (a.bNoPrefix) filter.AddNoPrefix();
    filter.SetInvert(a.bInvert);

    if (a.strEncoding.empty()) return strError = "--encoding: the name is empty", false;
    if (!decoder.Select(a.strEncoding, strWhy)) return strError = "--encoding: " + strWhy, false;
    // The layout of a line is ASCII, and lines end in a line feed: the encoding must read
    // ASCII bytes as ASCII (UTF-16, UTF-7 or EBCDIC cannot be split into lines here).
    std::string strProbe = "\t\n\r";
    for (char c = ' '; c < 0x7F; ++c) strProbe += c;
    if (decoder.DecodeAll(strProbe) != strProbe)
        return strError = "--encoding: '" + a.strEncoding +
                          "' does not keep ASCII as it is, as the log's layout needs (an "
                          "8-bit encoding or UTF-8: utf-8, cp1252, latin1 ...)",
               false;

    if (Given("--app") && a.strApp.empty())
        return strError = "--app: the application's name is empty", false;
    if (a.bDebugOutput && (!a.astrFiles.empty() || Given("--app")))
        return strError = "--debug-output reads no files", false;

    if (Given("--pid")) {
        // Process ids are positive: up to 2^32 - 1 on Windows, INT_MAX natively.
#ifdef _WIN32
        const unsigned long long nMax = 0xFFFFFFFFull;
#else
        const unsigned long long nMax = static_cast<unsigned long long>(INT_MAX);
#endif
        unsigned long long nPid = 0;
        if (!ParseCount(a.strPid, nMax, nPid) || nPid == 0)
            return strError = "--pid: '" + a.strPid + "' is not a process id (a number from 1 on)",
                   false;
        if (!a.bFollow && !a.bDebugOutput)
            return strError = "--pid needs --follow or --debug-output", false;
        options.nPid = static_cast<unsigned long>(nPid);
    }
    if (Given("--sleep-interval")) {
        char* pEnd = nullptr;
        const double dSeconds = a.strInterval.empty() ? NAN : strtod(a.strInterval.c_str(), &pEnd);
        if (!(dSeconds >= 0.001 && dSeconds <= 3600) || pEnd == nullptr || *pEnd != 0)
            return strError = "--sleep-interval: '" + a.strInterval +
                              "' is not a number of seconds from 0.001 to 3600",
                   false;
        options.nIntervalMillis = std::max(1, static_cast<int>(dSeconds * 1000));
    }
    if (Given("--lines")) {
        const bool bFrom = !a.strLines.empty() && a.strLines[0] == '+';
        unsigned long long nCount = 0;
        if (!ParseCount(bFrom ? a.strLines.substr(1) : a.strLines, ~0ull, nCount))
            return strError = "-n/--lines: '" + a.strLines +
                              "' is not a count of records (N: the last N; +K: from the K-th on)",
                   false;
        if (a.bDebugOutput) return strError = "-n/--lines does not apply to --debug-output", false;
        options.bLinesGiven = true;
        options.lines.bLast = !bFrom;
        options.lines.nLast = bFrom ? 0 : nCount;
        options.lines.nFrom = bFrom ? nCount : 0;
    }
    if (a.bNotices && a.bNoNotices)
        return strError = "--notices and --no-notices contradict each other", false;

    // The notices: shown with text output and no filter; otherwise only when asked for.
    options.bNotices = a.bNotices || (!a.bNoNotices && !filter.IsSet() && !a.bJson);
    options.astrFiles = a.astrFiles;
    if (Given("--app")) options.astrFiles.push_back(VeskDefaultLogPath(a.strApp));
    if (options.astrFiles.empty() && !a.bDebugOutput) options.astrFiles.push_back("-");
    options.bFollow = a.bFollow;
    options.strColor = a.strColor;
    options.bStats = a.bStats;
    options.bJson = a.bJson;
    options.bRaw = a.bRaw;
    options.bDebugOutput = a.bDebugOutput;
    options.strEncoding = a.strEncoding;
    return true;
}

// What the three ways to run share: the filter, the decoder, where records go.
class CRun {
public:
    CRun(const VESKLOG_OPTIONS& options, CTextSink& out, CTextSink& err)
        : m_options(options), m_out(out), m_err(err), m_notes(out, err) {}

    // Once the options are checked: the output they ask for.
    void Configure() { m_pOutput.reset(new CLineOutput(m_out, OutputOptions(m_options, m_out))); }

    // The pipeline of one source; bStream for standard input and other streams. Without
    // bNotes no note says that a source holds no log (the debugger output carries the
    // text of every program).
    CLinePipeline* Pipeline(const std::string& strName, bool bStream, bool bNotes = true) {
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

    // Reads a stream to its end; records go out whenever the stream has nothing more
    // waiting (with -n N, the last N once it ends).
    void ReadStream(CInputStream& stream, CLinePipeline& pipeline) {
        CLineSplitter splitter;
        std::string pending, chunk;
        unsigned long long nOffset = 0;  // of pending's first byte
        const auto take = [&pipeline](const VESKLOG_RAW_LINE& line) { pipeline.Line(line); };
        bool bDrained = false;
        while (stream.Read(chunk, bDrained)) {
            pending += chunk;
            const size_t nTaken =
                splitter.Feed(pending.data(), pending.size(), nOffset, false, take);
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

    // Opens the source at strFile: a stream, or a file for a reader. False after a message.
    bool OpenSource(const std::string& strFile, std::unique_ptr<CInputStream>& pStream) {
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

    // The figures, and the exit status by the records selected.
    int Finish(bool bError) {
        unsigned long long nSelected = 0;
        for (const auto& pPipeline : m_pipelines) nSelected += pPipeline->Selected();
        if (m_options.bStats) m_stats.Print(m_out, m_options.bJson, m_options.bRaw);
        m_out.Flush();
        if (bError) return VESKLOG_EXIT_ERROR;
        return nSelected > 0 ? VESKLOG_EXIT_SELECTED : VESKLOG_EXIT_NONE;
    }

    CTextSink& Out() { return m_out; }
    CTextSink& Err() { return m_err; }
    CAppNotes& Notes() { return m_notes; }
    CLineFilter& Filter() { return m_filter; }
    CTextDecoder& Decoder() { return m_decoder; }

private:
    static VESKLOG_OUTPUT_OPTIONS OutputOptions(const VESKLOG_OPTIONS& options, CTextSink& out) {
        VESKLOG_OUTPUT_OPTIONS outputOptions;
        outputOptions.bJson = options.bJson;
        outputOptions.bColor = !options.bJson && WantColor(options.strColor, out);
        outputOptions.bFileNames = options.astrFiles.size() > 1;
        outputOptions.bRaw = options.bRaw;
        return outputOptions;
    }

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

// Reads one file to its end, once. Returns false after an error message.
bool ReadOnce(CLogReader& reader, CRun& run) {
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
    if (bError) run.Err().Write(USAGE);
    return run.Finish(bError);
}

// The follow mode: streams read to their end first, then the files followed until an
// interrupt or the end of --pid's process, with one last look that takes what was
// written up to then.
int RunFollow(const VESKLOG_OPTIONS& options, CRun& run) {
    CProcessWatch watch;
    if (options.nPid && !watch.Open(options.nPid))
        return UsageError(run.Out(), run.Err(),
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
        waiter.Wait(bBusy ? 2 : options.nIntervalMillis);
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

std::string VeskDefaultLogPath(const std::string& strApp) {
    const std::wstring strName = VeskUtf8ToWide(strApp);
    std::wstring strPath;
    VeskJoinDefaultLogPath(strPath, VeskTempDirectory().c_str(), VESK_PATH_SEPARATOR,
                           strName.c_str());
    return VeskWideToUtf8(strPath.data(), strPath.size());
}

int VeskLogMain(const std::vector<std::string>& args, CTextSink& out, CTextSink& err) {
    VESKLOG_ARGUMENTS arguments;
    CLI::App app("vesklog", "vesklog");
    const int nParsed = ParseArguments(args, out, err, arguments, app);
    if (nParsed >= 0) return nParsed;

    VESKLOG_OPTIONS options;
    CRun run(options, out, err);
    std::string strError;
    if (!CheckArguments(arguments, app, options, run.Filter(), run.Decoder(), strError))
        return UsageError(out, err, strError);
    run.Configure();
    if (options.bDebugOutput) return RunDebugOutput(options, run);
    if (options.bFollow) return RunFollow(options, run);
    return RunFiles(options, run);
}
