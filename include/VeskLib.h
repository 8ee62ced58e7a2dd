// VeskLib.h: everything a host needs to use VeskLib.
#pragma once

#include "VeskLibDefs.h"
#include "VeskString.h"
#include "VeskModule.h"
#include "LogFile.h"
