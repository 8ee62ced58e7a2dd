// A host built against the installed package: logs one line to a file it names and
// checks what it gets back.
#include <cstdio>
#include <cwchar>

#include "VeskLib.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    wchar_t szPath[512];
    std::swprintf(szPath, 512, L"%hs", argv[1]);
    CLogFile logger(L"Consumer");
    logger.UpdateLogFile(CString(szPath));
    const CString line = logger.LogWarning(L"installed %d", 1);
    return std::wcsstr(line, L"\tWARN\t[Consumer] installed 1\r\n") ? 0 : 1;
}
