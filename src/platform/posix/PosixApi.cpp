// Native stand-ins for the Win32 kernel and runtime services (see PosixApi.h).

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/Kernel.h"

extern char** environ;

void InitializeCriticalSection(CRITICAL_SECTION* pSection) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&pSection->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pSection->nHolds.store(0, std::memory_order_relaxed);
}

namespace {

// A logging call holds the lock while it builds its line, a microsecond or less: a thread
// that finds it taken tries again every few pauses, for up to about LOCK_SPIN_TRIES times,
// before it sleeps in the kernel. The lock then passes between threads without a sleep and
// a wake-up for every line, and a thread never pauses long after the lock is free.
const int LOCK_SPIN_TRIES = 100;
const int LOCK_SPIN_PAUSES = 8;

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

}  // namespace

void EnterCriticalSection(CRITICAL_SECTION* pSection) {
    // A thread that holds the lock enters again at once; any other tries only when the lock
    // looks free, so that the spinners do not take the lock's line from its owner.
    for (int nTry = 0; nTry < LOCK_SPIN_TRIES; ++nTry) {
        if (pthread_mutex_trylock(&pSection->mutex) == 0) {
            pSection->nHolds.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        for (int i = 0; i < LOCK_SPIN_PAUSES; ++i) {
            CpuPause();
            if (pSection->nHolds.load(std::memory_order_relaxed) == 0) break;
        }
    }
    pthread_mutex_lock(&pSection->mutex);
    pSection->nHolds.fetch_add(1, std::memory_order_relaxed);
}

void LeaveCriticalSection(CRITICAL_SECTION* pSection) {
    pSection->nHolds.fetch_sub(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&pSection->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION* pSection) { pthread_mutex_destroy(&pSection->mutex); }

namespace {

// The code point at psz[i], advancing i past it: a surrogate pair (where wchar_t has 16
// bits) makes one code point; anything else is taken as it is.
unsigned long ReadCodePoint(const wchar_t* psz, size_t n, size_t& i) {
    unsigned long cp = static_cast<unsigned long>(psz[i++]);
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i < n) {
        const unsigned long lo = static_cast<unsigned long>(psz[i]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
    }
    return cp;
}

// Writes the UTF-8 form of one code point to sz and returns its length; 0 for what cannot
// be encoded (a surrogate, a value beyond U+10FFFF).
size_t EncodeUtf8(unsigned long cp, char (&sz)[4]) {
    if (cp < 0x80) {
        sz[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        sz[0] = static_cast<char>(0xC0 | (cp >> 6));
        sz[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (cp < 0x10000) {
        sz[0] = static_cast<char>(0xE0 | (cp >> 12));
        sz[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        sz[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp > 0x10FFFF) return 0;
    sz[0] = static_cast<char>(0xF0 | (cp >> 18));
    sz[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    sz[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    sz[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

std::string ToUtf8(const wchar_t* psz, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        char sz[4];
        const size_t nBytes = EncodeUtf8(ReadCodePoint(psz, n, i), sz);
        if (nBytes == 0)
            out += '?';
        else
            out.append(sz, nBytes);
    }
    return out;
}

// Decodes one UTF-8 sequence of p[i] to p[n - 1], advancing i past it: a lead byte and the
// continuation bytes it announces. A byte that starts no sequence, a sequence cut short
// (by a byte that continues nothing, or the end), an overlong form, a surrogate and a value
// beyond U+10FFFF each give U+FFFD for the bytes they took.
unsigned long DecodeUtf8(const unsigned char* p, size_t n, size_t& i) {
    unsigned long cp = p[i];
    size_t nExtra = 0;
    unsigned long nMin = 0;
    if (cp < 0x80) {
        ++i;
        return cp;
    } else if ((cp & 0xE0) == 0xC0) {
        nExtra = 1, cp &= 0x1F, nMin = 0x80;
    } else if ((cp & 0xF0) == 0xE0) {
        nExtra = 2, cp &= 0x0F, nMin = 0x800;
    } else if ((cp & 0xF8) == 0xF0) {
        nExtra = 3, cp &= 0x07, nMin = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    size_t k = 1;
    for (; k <= nExtra && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
        cp = (cp << 6) | (p[i + k] & 0x3F);
    i += k;
    if (k <= nExtra || cp < nMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

}  // namespace

void OutputDebugStringW(LPCWSTR pszText) {
    if (pszText == NULL) return;
    const std::string text = ToUtf8(pszText, wcslen(pszText));
    size_t nDone = 0;
    // One write for the whole text; loop only if the kernel takes part of it.
    while (nDone < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        nDone += static_cast<size_t>(n);
    }
}

// Both conversions run once over the input, writing straight into the caller's buffer (or,
// for a size query, only counting), and give up with 0 as soon as the output does not fit.
int WideCharToMultiByte(UINT nCodePage, DWORD, LPCWSTR pszWide, int cchWideChar, LPSTR pszMulti,
                        int cbMultiByte, LPCSTR, LPBOOL pbUsedDefaultChar) {
    if (pbUsedDefaultChar) *pbUsedDefaultChar = FALSE;
    if ((nCodePage != CP_ACP && nCodePage != CP_UTF8) || pszWide == NULL || cbMultiByte < 0)
        return 0;
    const bool bCount = cbMultiByte == 0;
    if (!bCount && pszMulti == NULL) return 0;
    const size_t n = cchWideChar < 0 ? wcslen(pszWide) + 1 : static_cast<size_t>(cchWideChar);
    const size_t nRoom = bCount ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(cbMultiByte);
    size_t nOut = 0;
    for (size_t i = 0; i < n;) {
        // A run of ASCII, the usual case, byte for byte.
        if (static_cast<unsigned long>(pszWide[i]) < 0x80) {
            const size_t nMax = n - i < nRoom - nOut ? n - i : nRoom - nOut;
            if (nMax == 0) return 0;
            size_t k = 0;
            if (bCount) {
                while (k < nMax && static_cast<unsigned long>(pszWide[i + k]) < 0x80) ++k;
            } else {
                const wchar_t* pIn = pszWide + i;
                char* pOut = pszMulti + nOut;
                // Four characters at a time while all four are ASCII, then one by one.
                for (; k + 4 <= nMax; k += 4) {
                    const unsigned long a = static_cast<unsigned long>(pIn[k]);
                    const unsigned long b = static_cast<unsigned long>(pIn[k + 1]);
                    const unsigned long c = static_cast<unsigned long>(pIn[k + 2]);
                    const unsigned long d = static_cast<unsigned long>(pIn[k + 3]);
                    if ((a | b | c | d) >= 0x80) break;
                    pOut[k] = static_cast<char>(a);
                    pOut[k + 1] = static_cast<char>(b);
                    pOut[k + 2] = static_cast<char>(c);
                    pOut[k + 3] = static_cast<char>(d);
                }
                for (; k < nMax; ++k) {
                    const unsigned long ch = static_cast<unsigned long>(pIn[k]);
                    if (ch >= 0x80) break;
                    pOut[k] = static_cast<char>(ch);
                }
            }
            nOut += k;
            i += k;
            continue;
        }
        char sz[4];
        size_t nBytes = EncodeUtf8(ReadCodePoint(pszWide, n, i), sz);
        if (nBytes == 0) {
            sz[0] = '?';
            nBytes = 1;
            if (pbUsedDefaultChar) *pbUsedDefaultChar = TRUE;
        }
        if (nRoom - nOut < nBytes) return 0;
        if (!bCount) memcpy(pszMulti + nOut, sz, nBytes);
        nOut += nBytes;
    }
    return static_cast<int>(nOut);
}

int MultiByteToWideChar(UINT nCodePage, DWORD, LPCSTR pszMulti, int cbMultiByte, LPWSTR pszWide,
                        int cchWideChar) {
    if ((nCodePage != CP_ACP && nCodePage != CP_UTF8) || pszMulti == NULL || cchWideChar < 0)
        return 0;
    const bool bCount = cchWideChar == 0;
    if (!bCount && pszWide == NULL) return 0;
    const size_t n = cbMultiByte < 0 ? strlen(pszMulti) + 1 : static_cast<size_t>(cbMultiByte);
    const size_t nRoom = bCount ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(cchWideChar);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszMulti);
    size_t nOut = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            if (nOut == nRoom) return 0;
            if (!bCount) pszWide[nOut] = static_cast<wchar_t>(p[i]);
            ++nOut;
            ++i;
            continue;
        }
        const unsigned long cp = DecodeUtf8(p, n, i);
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            if (nRoom - nOut < 2) return 0;
            if (!bCount) {
                pszWide[nOut] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
                pszWide[nOut + 1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
            nOut += 2;
        } else {
            if (nOut == nRoom) return 0;
            if (!bCount) pszWide[nOut] = static_cast<wchar_t>(cp);
            ++nOut;
        }
    }
    return static_cast<int>(nOut);
}

namespace {

// A namespace-scope mutex is constant-initialised and trivially destroyed: usable at any
// time during load, unload and exit, and it leaves no memory behind when the library is
// unloaded (a heap one would leak at every dlclose).
std::mutex g_envLock;
std::mutex& EnvLock() { return g_envLock; }

// Values handed out by _wgetenv, one per name asked for, so that a pointer stays valid
// until the same name is asked for again. Made at the first use and freed when the
// library is unloaded or the process ends (a use after that makes it again), so that an
// unloaded library leaves nothing behind. Guarded by EnvLock.
std::map<std::wstring, std::wstring>* g_pEnvValues = NULL;
struct CEnvValuesRelease {
    ~CEnvValuesRelease() {
        std::lock_guard<std::mutex> guard(g_envLock);
        delete g_pEnvValues;
        g_pEnvValues = NULL;
    }
} g_envValuesRelease;
std::map<std::wstring, std::wstring>& EnvValues() {
    if (g_pEnvValues == NULL) g_pEnvValues = new std::map<std::wstring, std::wstring>;
    return *g_pEnvValues;
}

std::wstring Widen(const char* psz) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, psz, -1, NULL, 0);
    std::wstring out(n > 0 ? n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, psz, -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
}

bool SameNameNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (towupper(static_cast<wint_t>(a[i])) != towupper(static_cast<wint_t>(b[i])))
            return false;
    return i == a.size() && b[i] == 0;
}

}  // namespace

wchar_t* _wgetenv(const wchar_t* pszName) {
    if (pszName == NULL || *pszName == 0) return NULL;
    std::lock_guard<std::mutex> guard(EnvLock());
    // An exact match wins; otherwise the first entry whose name differs only in case.
    const char* pszFound = NULL;
    for (char** pp = environ; pp && *pp; ++pp) {
        const char* pszEq = strchr(*pp, '=');
        if (pszEq == NULL) continue;
        const std::wstring name = Widen(std::string(static_cast<const char*>(*pp), pszEq).c_str());
        if (name == pszName) {
            pszFound = pszEq + 1;
            break;
        }
        if (pszFound == NULL && SameNameNoCase(name, pszName)) pszFound = pszEq + 1;
    }
    if (pszFound == NULL) return NULL;
    std::wstring& value = EnvValues()[pszName];
    value = Widen(pszFound);
    return &value[0];
}

int _wtoi(const wchar_t* psz) {
    if (psz == NULL) return 0;
    while (iswspace(static_cast<wint_t>(*psz))) ++psz;
    bool bNegative = false;
    if (*psz == L'+' || *psz == L'-') bNegative = (*psz++ == L'-');
    long long nValue = 0;
    for (; *psz >= L'0' && *psz <= L'9'; ++psz) {
        nValue = nValue * 10 + (*psz - L'0');
        if (nValue > static_cast<long long>(INT_MAX) + 1)
            nValue = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNegative) return nValue > INT_MAX ? INT_MIN : -static_cast<int>(nValue);
    return nValue > INT_MAX ? INT_MAX : static_cast<int>(nValue);
}

const wchar_t VESK_PATH_SEPARATOR = L'/';

const wchar_t* VeskTempDirectoryFallback() {
    const wchar_t* pszTmpDir = _wgetenv(L"TMPDIR");
    return (pszTmpDir && *pszTmpDir) ? pszTmpDir : L"/tmp";
}
