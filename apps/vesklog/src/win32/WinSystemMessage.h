// WinSystemMessage.h: the system's text for a Win32 or winsock error code, as vesklog's
// messages on Windows show it.
#pragma once

#include <string>

// The text of dwError (FormatMessageW) in UTF-8, without the line end and the full stop
// it comes with; "error N" where the system has none.
std::string VeskSystemMessage(unsigned long dwError);
