// The vesklog program: the command line parsed and checked (VeskLogOptions.h), then run
// (VeskLogRun.h).

#include "VeskLogApp.h"

#include <CLI/CLI.hpp>

#include "TextDecoder.h"
#include "VeskLogOptions.h"
#include "VeskLogRun.h"
#include "core/LogLayout.h"
#include "platform/Environment.h"

// Runs the program in stages: the arguments are parsed, checked into the options, filter and
// decoder of one CRun, and then run.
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
    const int nParsed = VeskParseArguments(args, out, err, arguments, app);
    // A value from 0 on is a final exit status (help, version or a usage error); -1 means go on.
    if (nParsed >= 0) return nParsed;

    VESKLOG_OPTIONS options;
    // Created before the check, because VeskCheckArguments fills the filter and the decoder that
    // run hands out.
    CRun run(options, out, err);
    std::string strError;
    if (!VeskCheckArguments(arguments, app, options, run.Filter(), run.Decoder(), strError))
        return VeskUsageError(out, err, strError);
    run.Configure();
    return run.Run();
}
