// VeskLogApp.h: the vesklog program: reads, filters and follows VeskLib logs.
#pragma once

#include <string>
#include <vector>

#include "LineOutput.h"

// Exit statuses, as grep has them.
enum { VESKLOG_EXIT_SELECTED = 0, VESKLOG_EXIT_NONE = 1, VESKLOG_EXIT_ERROR = 2 };

// Runs the program with args (without the program's name, UTF-8), printing to out and err.
// Returns the exit status.
int VeskLogMain(const std::vector<std::string>& args, CTextSink& out, CTextSink& err);

// The default log file of application strApp, by the library's own rule: the directory
// that the environment variable Temp names (any case), else the platform's fallback, then
// the application's name with ".log".
std::string VeskDefaultLogPath(const std::string& strApp);
