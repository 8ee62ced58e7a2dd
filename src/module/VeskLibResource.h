// VeskLibResource.h: the string resources that the library's module carries, shared by
// its Windows resource script (VeskLib.rc) and the table that stands for it natively.
#pragma once

// The name of the library, as a host finds it once it has called VeskLibInit.
#define IDS_VESKLIB_LIBRARY 32000
#define VESKLIB_TEXT_LIBRARY "VeskLib logging library"
