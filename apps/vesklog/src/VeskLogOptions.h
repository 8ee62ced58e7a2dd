// VeskLogOptions.h: vesklog's command line: what it says (VESKLOG_ARGUMENTS), and what the
// program runs with once every value is checked (VESKLOG_OPTIONS, with the filter and the
// decoder that the checks build).
#pragma once

#include <string>
#include <vector>

#include "Forwarder.h"
#include "LineOutput.h"
#include "LinePipeline.h"

namespace CLI {
class App;
}  // namespace CLI

class CLineFilter;
class CTextDecoder;

// The switches taken as they are given: the command line's and the program's alike.
struct VESKLOG_SWITCHES {
    bool bFollow = false;
    std::string strColor = "auto";
    bool bStats = false;
    bool bJson = false;
    bool bRaw = false;
    bool bDebugOutput = false;
    std::string strEncoding = "ansi";
};

// What the command line says, before its checks.
struct VESKLOG_ARGUMENTS : VESKLOG_SWITCHES {
    std::vector<std::string> astrFiles;
    std::string strApp;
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
    bool bNotices = false;  // --notices
    bool bNoNotices = false;
    std::string strForward;  // --forward URL
    std::string strState;
    std::string strAppName;
    std::string strFacility;
    bool bBom = false;
};

// The options as given, checked: what the program runs with.
struct VESKLOG_OPTIONS : VESKLOG_SWITCHES {
    std::vector<std::string> astrFiles;  // "-" for standard input; --app's log among them
    unsigned long nPid = 0;
    int nIntervalMillis = 250;
    VESKLOG_PIPELINE_OPTIONS lines;  // -n, as given
    bool bLinesGiven = false;
    bool bNotices = true;  // as the rule of the notices decides
    bool bForward = false;
    VESKLOG_FORWARD_OPTIONS forward;
};

// The command line into arguments; -1 to go on, else the exit status (help, version, or an
// error already reported on err).
int VeskParseArguments(const std::vector<std::string>& args, CTextSink& out, CTextSink& err,
                       VESKLOG_ARGUMENTS& arguments, CLI::App& app);

// Checks every value and builds the filter and the decoder; false with the message of the
// first value that is wrong, which names its option. app is the one that parsed arguments.
bool VeskCheckArguments(const VESKLOG_ARGUMENTS& arguments, const CLI::App& app,
                        VESKLOG_OPTIONS& options, CLineFilter& filter, CTextDecoder& decoder,
                        std::string& strError);

// Reports a bad option or value: one line that names it, then the usage. Returns the exit
// status of an error.
int VeskUsageError(CTextSink& out, CTextSink& err, const std::string& strMessage);
