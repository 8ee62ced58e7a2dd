// VeskLib.h: everything a host needs to use VeskLib.
#pragma once

#include "FnLog.h"
#include "LogFile.h"
#include "LogFileExt.h"
#include "VeskLibDefs.h"
#include "VeskLibVersion.h"
#include "VeskModule.h"
#include "VeskString.h"
