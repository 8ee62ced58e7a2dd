// The demo host: a first look at VeskLib. It logs through a plain logger, one with a
// prefix and one for the debugger output, at every level with a format and with a string
// resource, prints every returned line, and shows the log file at the end.

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "VeskLib.h"

namespace {

enum { IDS_PRESSURE = 1, IDS_STARTED = 2 };

// The host's string table, registered in code (a Windows host would use its .rc file).
const VESK_STRING_RESOURCE g_aStrings[] = {
    {IDS_PRESSURE, L"Pressure %d bar"},
    {IDS_STARTED, L"Demo host started (%s)"},
};

void Show(const CString& strLine) {
    // The returned line ends in "\r\n"; print it without the carriage return.
    std::wstring line(strLine);
    if (line.size() >= 2) line.resize(line.size() - 2);
    std::printf("  returned: %ls\n", line.c_str());
}

// A function of the demo's own, traced on entry and exit through a plain logger and,
// under component 3, through a component logger.
int Pump(const CLogFile& log, const CLogFileExt& motor, int nStrokes) {
    CFnLog trace(L"Pump", log);
    const int nComponent = 3;
    CFnLogExt traceExt(L"Pump (component)", motor, nComponent);
    motor.LogInfo(L"%d strokes", nStrokes);
    return nStrokes * 2;
}

std::string Narrow(const CString& str) {
    // The demo's paths are ASCII; a real host would convert properly.
    return std::string(str.GetString(), str.GetString() + str.GetLength());
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    VeskRegisterStringTable(g_aStrings, 2);
    AfxGetModuleState()->m_lpszCurrentAppName = L"VeskDemo";

    CLogFile logger;                       // no prefix
    CLogFile pump(L"Pump");                // lines carry "[Pump] "
    CLogFile debugger(TRUE, L"Debugger");  // lines go to the debugger output (stderr here)

    // Start from an empty file in the default place ($Temp, else $TMPDIR or /tmp).
    CString strLogFile;
    logger.GetLogFile(strLogFile);
    std::remove(Narrow(strLogFile).c_str());
    // Let every level through, DEBUG included.
    CString strFile;
    int bNoLogging, nFilter, nLimit, nDelete;
    logger.GetStaticAttributes(strFile, bNoLogging, nFilter, nLimit, nDelete);
    logger.UpdateStaticAttributes(strFile, bNoLogging, CLogFile::LOG_DEBUG, nLimit, nDelete);

    std::printf("Plain logger, every level with a format:\n");
    Show(logger.LogCritical(L"critical: %s", L"reactor offline"));
    Show(logger.LogError(L"error: code %d", 42));
    Show(logger.LogWarning(L"warning: %.1f%% full", 93.5));
    Show(logger.LogInfo(L"info: %d items", 7));
    Show(logger.LogFunction(L"function: %s", L"main"));
    Show(logger.LogDebug(L"debug: x=%#x", 255));
    Show(logger.Log(CLogFile::LOG_INFO, L"Log(%d, ...) is LogInfo", 3));

    std::printf("Logger with a prefix, every level with a string resource:\n");
    Show(pump.LogCritical(IDS_PRESSURE, 0));
    Show(pump.LogError(IDS_PRESSURE, 1));
    Show(pump.LogWarning(IDS_PRESSURE, 2));
    Show(pump.LogInfo(IDS_PRESSURE, 3));
    Show(pump.LogFunction(IDS_PRESSURE, 4));
    Show(pump.LogDebug(IDS_PRESSURE, 5));
    Show(pump.Log(CLogFile::LOG_INFO, IDS_STARTED, L"resource form"));

    std::printf("Debug-output logger (its lines appear on standard error):\n");
    Show(debugger.LogInfo(L"this line is not in the file"));
    std::fflush(stderr);

    std::printf("Component loggers (component 3 enabled, 4 not):\n");
    CLogFileExt motor(L"Axis1", 3, L"Motor");  // prefix "[Motor - Axis1]"
    CLogFileExt valve(L"Valve", 4);
    motor.SetLoggingFilter(CString(L"1-3,-2"));  // components 1 and 3
    CLogFileExt::SwitchExtLoggingOn();
    Show(motor.LogWarning(L"component %d passes the gate", 3));
    std::printf("  valve (component 4) returned an empty line: %s\n",
                valve.LogWarning(L"silenced").IsEmpty() ? "yes" : "no");
    Show(valve.LogError(3, L"explicit component 3, the valve's own prefix"));

    std::printf("Traced function (entry and exit lines are in the file):\n");
    std::printf("  Pump returned %d\n", Pump(logger, motor, 21));

    std::printf("Log file: %s\n", Narrow(strFile).c_str());
    std::ifstream in(Narrow(strFile), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::fwrite(content.str().data(), 1, content.str().size(), stdout);
    return 0;
}
