// A host built against the installed package: logs one line to the file named by its
// first argument and checks the line it gets back, and that the installed headers are of
// the version named by its second argument.
#include <cstring>
#include <cwchar>
#include <string>

#include "VeskLib.h"

#if !defined(VESKLIB_VERSION_MAJOR) || !defined(VESKLIB_VERSION_MINOR) || \
    !defined(VESKLIB_VERSION_PATCH)
#error "VeskLib.h gives the version"
#endif

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (std::strcmp(VESKLIB_VERSION_STRING, argv[2]) != 0) return 3;
    const std::string strPath(argv[1]);
    const std::wstring strWide(strPath.begin(), strPath.end());  // the paths are ASCII
    CLogFile logger(L"Consumer");
    logger.UpdateLogFile(CString(strWide.c_str()));
    const CString line = logger.LogWarning(L"installed %d", 1);
    return std::wcsstr(line, L"\tWARN\t[Consumer] installed 1\r\n") ? 0 : 1;
}
