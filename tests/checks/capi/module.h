/* module.h: a C++ module of the C host, with a CLogFile of its own, called from C. */
#ifndef CAPI_HOST_MODULE_H
#define CAPI_HOST_MODULE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes and destroys the module's logger, a CLogFile with the prefix "Cxx". */
void CxxModuleOpen(void);
void CxxModuleClose(void);
/* Logs "T<nThread> seq <nSeq> C++" at the information level; returns the line's length. */
int CxxModuleLog(int nThread, int nSeq);
/* The threshold as the C++ logger reads it (GetStaticAttributes). */
int CxxModuleThreshold(void);

#ifdef __cplusplus
}
#endif

#endif
