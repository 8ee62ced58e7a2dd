// vesklog: reads, filters and follows VeskLib logs (see VeskLogApp.h).

#include "Platform.h"
#include "VeskLogApp.h"

int main(int argc, char** argv) {
    std::unique_ptr<CTextSink> pOut = VeskStandardSink(false);
    std::unique_ptr<CTextSink> pErr = VeskStandardSink(true);
    const int nStatus = VeskLogMain(VeskArguments(argc, argv), *pOut, *pErr);
    pOut->Flush();
    pErr->Flush();
    return nStatus;
}
