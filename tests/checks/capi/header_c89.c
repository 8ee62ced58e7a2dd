/* The public C header compiles as strict C89 (and, in header_c99.c, C99) on its own. */
#include "VeskLibC.h"

int VeskHeaderC89(void) { return VESKLOG_OK + VESKLOG_COMPONENTS; }
