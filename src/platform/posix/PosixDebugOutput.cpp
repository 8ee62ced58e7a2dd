// The debugger output natively: standard error, in UTF-8, one write(2) for the whole text.

#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "platform/DebugOutput.h"
#include "text/Utf.h"

void VeskDebugOutput(const wchar_t* pszText) {
    if (pszText == NULL) return;
    const std::string text = VeskUtf8String(pszText, wcslen(pszText));
    size_t nDone = 0;
    // One write for the whole text; loop only if the kernel takes part of it.
    while (nDone < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        nDone += static_cast<size_t>(n);
    }
}
