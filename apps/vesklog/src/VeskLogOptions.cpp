// vesklog's command line: the options defined, parsed and checked.

#include "VeskLogOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "ForwardTransport.h"
#include "LineFilter.h"
#include "SyslogMessage.h"
#include "TextDecoder.h"
#include "VeskLogApp.h"
#include "VeskLogHelp.h"

namespace {

// A decimal number of digits alone, at most nMax.
bool ParseCount(const std::string& strText, unsigned long long nMax, unsigned long long& nValue) {
    // 20 is the number of digits in 2^64 - 1. Longer text is refused even if it only has leading
    // zeros.
    if (strText.empty() || strText.size() > 20) return false;
    unsigned long long n = 0;
    for (char c : strText) {
        if (c < '0' || c > '9') return false;
        const unsigned long long nDigit = static_cast<unsigned long long>(c - '0');
        // Tested before multiplying, so n cannot overflow. With nMax 2147483647 and n 214748364,
        // digit 7 passes (2147483640 / 10 = 214748364) and digit 8 fails (2147483639 / 10 =
        // 214748363). nMax must be at least 9, or the subtraction could wrap.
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
            // The "--" is copied along, because the parser still needs it to see the rest as
            // files.
            joined.insert(joined.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (args[i] != "--color") {
            joined.push_back(args[i]);
        } else if (i + 1 < args.size() &&
                   (args[i + 1] == "auto" || args[i + 1] == "always" || args[i + 1] == "never")) {
            // ++i consumes the value as well. In "--color app.log" the next argument is none of
            // the three words, so it stays a file and the color becomes "always".
            joined.push_back("--color=" + args[++i]);
        } else {
            joined.push_back("--color=always");
        }
    }
    return joined;
}

// The options of --forward; the others that do not go with it.
bool CheckForward(const VESKLOG_ARGUMENTS& a, const CLI::App& app, VESKLOG_OPTIONS& options,
                  std::string& strError) {
    const auto Given = [&app](const char* pszOption) { return app.count(pszOption) > 0; };
    if (!Given("--forward")) {
        // These four have no effect without --forward, so they are refused instead of ignored. The
        // form "return strError = ..., false" stores the message and returns false; the checks
        // below use it too.
        for (const char* pszOption : {"--state", "--app-name", "--facility", "--bom"})
            if (Given(pszOption))
                return strError = std::string(pszOption) + " needs --forward", false;
        return true;
    }
    VESKLOG_FORWARD_OPTIONS& forward = options.forward;
    std::string strWhy;
    if (!VeskParseForwardUrl(a.strForward, forward.url, strWhy))
        return strError = "--forward: " + strWhy, false;
    if (forward.url.nScheme == FORWARD_RELP && !VeskHasRelp())
        return strError = "--forward: relp:// is not available on Windows (use tcp://)", false;
    if (a.bDebugOutput) return strError = "--forward reads log files, not --debug-output", false;
    // Tested here because VeskCheckArguments adds "-" for an empty file list only after this
    // function has returned.
    if (a.astrFiles.empty() && !Given("--app"))
        return strError = "--forward needs the log files to send (FILE or --app)", false;
    for (const std::string& strFile : a.astrFiles)
        if (strFile == "-")
            return strError = "--forward follows log files, not standard input", false;
    if (Given("--lines"))
        return strError =
                   "-n/--lines does not apply to --forward: it sends all that a log holds, or "
                   "goes on where --state says",
               false;
    if (a.bJson || a.bRaw) return strError = "--forward sends no text to format", false;
    // An empty name is refused when the option is given, so an empty forward.strState means that
    // --state was not used.
    if (Given("--state") && a.strState.empty())
        return strError = "--state: the name is empty", false;
    forward.strState = a.strState;
    if (Given("--app-name")) {
        // VeskSyslogField returns valid text unchanged, so a difference shows that it replaced
        // something: "my app" would come back as "my_app" and is refused, not altered.
        if (a.strAppName.empty() || a.strAppName.size() > 48 ||
            VeskSyslogField(a.strAppName, 48) != a.strAppName)
            return strError = "--app-name: '" + a.strAppName +
                              "' is not 1 to 48 printable ASCII characters without blanks",
                   false;
        forward.strAppName = a.strAppName;
    }
    // VeskParseFacility puts "--facility:" into its message itself, so strError is passed on
    // without a prefix.
    if (Given("--facility") && !VeskParseFacility(a.strFacility, forward.nFacility, strError))
        return false;
    forward.bBom = a.bBom;
    // Set last, once all checks of --forward have passed.
    options.bForward = true;
    return true;
}

}  // namespace

int VeskUsageError(CTextSink& out, CTextSink& err, const std::string& strMessage) {
    out.Flush();
    // The message may repeat text from the command line, so its control characters are escaped.
    // The usage text is added afterwards and keeps its line feeds.
    err.Write("vesklog: " + VeskEscapeControls(strMessage) + "\n" + VESKLOG_USAGE);
    err.Flush();
    return VESKLOG_EXIT_ERROR;
}

// Binds the options to the members of a, checks them against the manual, then parses. Returns -1
// when the program should go on, otherwise the exit status; by then the text for the user has been
// written and flushed.
int VeskParseArguments(const std::vector<std::string>& args, CTextSink& out, CTextSink& err,
                       VESKLOG_ARGUMENTS& a, CLI::App& app) {
    app.formatter(VeskManualFormatter());
    // Options start with '-' on every system: "/tmp/x.log" is a file, also on Windows.
    app.allow_windows_style_options(false);
    // The texts of the options (description, group, the value's name) are the manual's
    // (VeskLogHelp.txt), in the order it gives them.
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", VESKLOG_VERSION);
    app.add_option("FILE", a.astrFiles);
    app.add_option("--app", a.strApp);
    app.add_option("--encoding", a.strEncoding);
    app.add_flag("--debug-output", a.bDebugOutput);
    app.add_option("--level", a.strLevel);
    // One value for each --prefix: in "--prefix Motor app.log" the second word stays a FILE, where
    // a vector option would otherwise take it too. TakeAll keeps the values of repeated options.
    app.add_option("--prefix", a.astrPrefixes)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--no-prefix", a.bNoPrefix);
    app.add_option("--since", a.strSince);
    app.add_option("--until", a.strUntil);
    app.add_option("--grep", a.strExpression);
    app.add_flag("-i,--ignore-case", a.bIgnoreCase);
    app.add_flag("-v,--invert", a.bInvert);
    app.add_option("-n,--lines", a.strLines);
    app.add_option("--color", a.strColor)->check(CLI::IsMember({"auto", "always", "never"}));
    app.add_flag("--raw", a.bRaw);
    app.add_flag("--notices", a.bNotices);
    app.add_flag("--no-notices", a.bNoNotices);
    app.add_flag("--json", a.bJson);
    app.add_flag("--stats", a.bStats);
    app.add_flag("-f,--follow", a.bFollow);
    app.add_option("--pid", a.strPid);
    app.add_option("-s,--sleep-interval", a.strInterval);
    app.add_option("--forward", a.strForward);
    app.add_option("--state", a.strState);
    app.add_option("--app-name", a.strAppName);
    app.add_option("--facility", a.strFacility);
    app.add_flag("--bom", a.bBom);
    std::string strError;
    // Has to follow the last definition, help and version included. A mismatch ends every run with
    // an error, so a new option above also needs its entry in VeskLogHelp.txt.
    if (!VeskDescribeOptions(app, strError))
        return VeskUsageError(out, err, "internal error: " + strError);

    const std::vector<std::string> joined = JoinColor(args);
    // CLI11's parse for a vector takes the arguments from the back, so they go in last first.
    std::vector<std::string> reversed(joined.rbegin(), joined.rend());
    try {
        // CLI11 reports help and version by exceptions that derive from CLI::ParseError. Their
        // handlers must stand before the general one, or --help would end as a usage error.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out.Write(app.help());
        out.Flush();
        return VESKLOG_EXIT_SELECTED;
    } catch (const CLI::CallForVersion&) {
        out.Write(std::string(VESKLOG_VERSION) + "\n");
        out.Flush();
        return VESKLOG_EXIT_SELECTED;
    } catch (const CLI::ParseError& e) {
        return VeskUsageError(out, err, e.what());
    }
    return -1;
}

// Stops at the first error with its message in strError. By then filter, decoder and options may
// be partly filled, so the caller must not run with them after false.
bool VeskCheckArguments(const VESKLOG_ARGUMENTS& a, const CLI::App& app, VESKLOG_OPTIONS& options,
                        CLineFilter& filter, CTextDecoder& decoder, std::string& strError) {
    // Asks the parser, since an empty string in a could mean an absent option or an empty value.
    // count throws for a name that was never defined, so names here must match VeskParseArguments.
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

    // Checked even when --encoding is absent, so the default in VESKLOG_ARGUMENTS must be a name
    // that Select accepts.
    if (a.strEncoding.empty()) return strError = "--encoding: the name is empty", false;
    if (!decoder.Select(a.strEncoding, strWhy)) return strError = "--encoding: " + strWhy, false;
    // The layout of a line is ASCII, and lines end in a line feed: the encoding must read
    // ASCII bytes as ASCII (UTF-16, UTF-7 or EBCDIC cannot be split into lines here).
    std::string strProbe = "\t\n\r";
    for (char c = ' '; c < 0x7F; ++c) strProbe += c;
    // DecodeAll, not Decode: Decode returns ASCII bytes without consulting the encoding, so this
    // comparison could never fail. That shortcut in turn relies on the check made here.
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
        // ParseCount takes digits only, so "-5" fails there; 0 passes it and is refused
        // separately.
        if (!ParseCount(a.strPid, nMax, nPid) || nPid == 0)
            return strError = "--pid: '" + a.strPid + "' is not a process id (a number from 1 on)",
                   false;
        if (!a.bFollow && !a.bDebugOutput && !Given("--forward"))
            return strError = "--pid needs --follow, --forward or --debug-output", false;
        options.nPid = static_cast<unsigned long>(nPid);
    }
    if (Given("--sleep-interval")) {
        char* pEnd = nullptr;
        // Empty text becomes NAN, which fails both comparisons below; the negated form of the test
        // also catches a typed "nan". pEnd is then null only where the range test has already
        // failed.
        const double dSeconds = a.strInterval.empty() ? NAN : strtod(a.strInterval.c_str(), &pEnd);
        if (!(dSeconds >= 0.001 && dSeconds <= 3600) || pEnd == nullptr || *pEnd != 0)
            return strError = "--sleep-interval: '" + a.strInterval +
                              "' is not a number of seconds from 0.001 to 3600",
                   false;
        // Fractions of a millisecond are cut off: 2.5 gives 2500 and 0.0015 gives 1. The lower
        // bound of 1 holds even if rounding leaves the product just below it.
        options.nIntervalMillis = std::max(1, static_cast<int>(dSeconds * 1000));
    }
    if (Given("--lines")) {
        const bool bFrom = !a.strLines.empty() && a.strLines[0] == '+';
        unsigned long long nCount = 0;
        // "20" sets nLast to 20, "+5" sets nFrom to 5 with bLast false. A lone "+" leaves empty
        // text, which ParseCount refuses.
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
    if (!CheckForward(a, app, options, strError)) return false;

    // The notices: shown with text output and no filter; otherwise only when asked for.
    options.bNotices = a.bNotices || (!a.bNoNotices && !filter.IsSet() && !a.bJson);
    options.astrFiles = a.astrFiles;
    // The application's log comes after the files named on the command line.
    if (Given("--app")) options.astrFiles.push_back(VeskDefaultLogPath(a.strApp));
    // "-" stands for standard input. With --debug-output the list stays empty.
    if (options.astrFiles.empty() && !a.bDebugOutput) options.astrFiles.push_back("-");
    // Assigns only the VESKLOG_SWITCHES part of options; members outside it keep what was set
    // above.
    static_cast<VESKLOG_SWITCHES&>(options) = a;
    return true;
}
