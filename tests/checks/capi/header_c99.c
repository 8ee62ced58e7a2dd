/* The public C header compiles as strict C99 on its own. */
#include "VeskLibC.h"

int VeskHeaderC99(void) { return VESKLOG_OK + VESKLOG_COMPONENTS; }
