// The string resources of the modules registered with the module state.

#include "platform/Resources.h"

bool VeskFindModuleString(UINT, CString&) { return false; }
