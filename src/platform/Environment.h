// Environment.h: what the default log file is made of: the temporary directory, the
// separator of the system's paths, and the application name.
#pragma once

#include <string>

#include "VeskModule.h"

// The separator of a directory and a name in a path: '\\' on Windows, '/' natively.
extern const wchar_t VESK_PATH_SEPARATOR;

// The directory of the default log file: the value of the environment variable Temp, its
// name found without regard to case (an exact match first), even when it is empty. Without
// one: natively TMPDIR when it is set and not empty, else /tmp; on Windows the system's
// temporary directory (GetTempPathW) without its trailing separator, or "." when there is
// none. Read anew on every call; std::bad_alloc passes to the caller.
std::wstring VeskTempDirectory();

// The base name of the running executable without its extension ("demo" for /opt/demo or
// C:\Apps\demo.exe), the default of the module state's application name; null when the
// system does not tell it. Made once; the text stays for the life of the process, also
// after the library's statics are gone.
const wchar_t* VeskExecutableName();

// The name of the application that the default log file and the failure messages show: the
// module state's current application name, which the host may set; may be null.
inline const wchar_t* VeskApplicationName() { return AfxGetModuleState()->m_lpszCurrentAppName; }
