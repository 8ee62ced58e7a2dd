// filter_fuzzer.cpp: the filter text, CLogFileExt::SetLoggingFilter, fed the fuzzer's
// bytes as text.
//
// Input: the first byte picks how the rest becomes wide text: even, as UTF-8; odd, as raw
// wide characters of four bytes each (any value, beyond U+10FFFF too). Each run starts from
// flags drawn from the input, applies the text, and checks what must hold for any text:
// applying it a second time changes nothing (an entry sets its flags whatever they were),
// the array form stores the same flags back unchanged, element 100 of the table is never
// touched, and an empty text sets every flag.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LogFileExt.h"
#include "text/Utf.h"

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            fprintf(stderr, "filter_fuzzer: check failed: %s (line %d)\n", #condition, __LINE__); \
            abort();                                                                              \
        }                                                                                         \
    } while (0)

namespace {

const int COMPONENTS = 100;

// Reads and writes the protected flag table, as a host's derived class may.
struct CFilterAccess : CLogFileExt {
    CFilterAccess() : CLogFileExt(L"fuzz", 1, NULL) {}
    static std::string Flags() {
        std::string flags;
        for (int i = 0; i < COMPONENTS; ++i) flags += m_abLogComponentFilter[i] ? '1' : '0';
        return flags;
    }
    // One logger for every run, so that the runs do not build and destroy the first one.
    static CFilterAccess& Logger() {
        static CFilterAccess s_logger;
        return s_logger;
    }
    static void SetFlags(const uint8_t* pBits) {
        bool abFlags[COMPONENTS];
        for (int i = 0; i < COMPONENTS; ++i) abFlags[i] = ((pBits[i / 8] >> (i % 8)) & 1) != 0;
        Logger().SetLoggingFilter(abFlags);
    }
    // Element 100 is outside the components: its byte must keep the value put there.
    static unsigned char Beyond() {
        return *reinterpret_cast<volatile unsigned char*>(&m_abLogComponentFilter[COMPONENTS]);
    }
    static void SetBeyond(unsigned char by) {
        *reinterpret_cast<volatile unsigned char*>(&m_abLogComponentFilter[COMPONENTS]) = by;
    }
};

std::wstring TextOf(const uint8_t* data, size_t size) {
    std::wstring text;
    if (size == 0) return text;
    const uint8_t byMode = data[0];
    ++data;
    --size;
    if ((byMode & 1) == 0) {
        const char* pszUtf8 = reinterpret_cast<const char*>(data);
        const size_t nWide = VeskUtf8ToWide(pszUtf8, size, NULL, 0);
        FUZZ_CHECK(nWide <= size);
        text.resize(nWide);
        if (nWide > 0) FUZZ_CHECK(VeskUtf8ToWide(pszUtf8, size, &text[0], nWide) == nWide);
    } else {
        for (size_t i = 0; i + sizeof(uint32_t) <= size; i += sizeof(uint32_t)) {
            uint32_t nUnit;
            memcpy(&nUnit, data + i, sizeof(nUnit));
            text += static_cast<wchar_t>(nUnit);
        }
    }
    // The CString ends at the first zero character; so does what is checked.
    return std::wstring(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The flags before: from the last 13 bytes when there are that many, else all clear.
    uint8_t abyBits[13] = {0};
    if (size > sizeof(abyBits) + 1) memcpy(abyBits, data + size - sizeof(abyBits), sizeof(abyBits));
    CFilterAccess::SetFlags(abyBits);
    CFilterAccess::SetBeyond(0xA5);

    const std::wstring text = TextOf(data, size);
    CFilterAccess& logger = CFilterAccess::Logger();
    logger.SetLoggingFilter(CString(text.c_str()));
    const std::string strOnce = CFilterAccess::Flags();
    if (text.empty()) FUZZ_CHECK(strOnce == std::string(COMPONENTS, '1'));

    logger.SetLoggingFilter(CString(text.c_str()));
    FUZZ_CHECK(CFilterAccess::Flags() == strOnce);

    bool abFlags[COMPONENTS];
    for (int i = 0; i < COMPONENTS; ++i) abFlags[i] = strOnce[static_cast<size_t>(i)] == '1';
    logger.SetLoggingFilter(abFlags);
    FUZZ_CHECK(CFilterAccess::Flags() == strOnce);
    FUZZ_CHECK(CFilterAccess::Beyond() == 0xA5);
    return 0;
}
