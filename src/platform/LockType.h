// LockType.h: the complete type of the public CRITICAL_SECTION, for the one file that
// defines the module's two locks (module/ModuleStatics.cpp): the kernel's own structure on
// Windows, the backend's natively (posix/PosixLock.h). Everything else names the type only.
#pragma once

#if defined(_WIN32)
#include "platform/win32/WinApi.h"
#else
#include "platform/posix/PosixLock.h"
#endif
