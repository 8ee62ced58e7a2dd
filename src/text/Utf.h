// Utf.h: the library's one converter between UTF-8 and wide text, which is UTF-16 where
// wchar_t has 16 bits (Windows) and UTF-32 where it has 32 (natively). Everything that turns
// text from one form into the other goes through it: the file text and the debugger output
// natively, paths, the environment, the system log, the C interface's UTF-8 forms, and
// vesklog.
//
// The rules, the same wherever it is used:
// - Wide to UTF-8: a surrogate pair (16-bit wchar_t) is one character; what has no UTF-8
//   form (a lone surrogate, a value beyond U+10FFFF, a negative wchar_t) becomes the
//   replacement the caller names: '?' for the library, U+FFFD for vesklog.
// - UTF-8 to wide: a lead byte and the continuation bytes it announces make one character;
//   a byte that starts no sequence, a sequence cut short (by a byte that continues nothing,
//   or by the end), an overlong form, a surrogate and a value beyond U+10FFFF each become
//   U+FFFD for the bytes they took. A character beyond U+FFFF takes a surrogate pair where
//   wchar_t has 16 bits.
// - Runs of ASCII, the usual text, are copied byte for byte, four characters at a time.
//
// Header-only: every function is inline, takes no lock and allocates only where it returns
// a std::string or std::wstring (std::bad_alloc then passes to the caller).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// The replacements for a wide character without a UTF-8 form.
const unsigned long VESK_UTF_QUESTION_MARK = 0x3F;
const unsigned long VESK_UTF_REPLACEMENT_CHARACTER = 0xFFFD;
// What the whole-text conversions return when the output does not fit.
const size_t VESK_UTF_NO_ROOM = static_cast<size_t>(-1);
// The most bytes one wide character takes in UTF-8 (four; a surrogate pair takes four
// for its two units).
const int VESK_UTF8_MAX_BYTES_PER_CHAR = 4;

// One character

// The code point of wide text at psz[i], advancing i past it: a surrogate pair (where
// wchar_t has 16 bits) makes one code point; anything else is taken as it is.
inline unsigned long VeskReadWideChar(const wchar_t* psz, size_t n, size_t& i) {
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

// Writes the UTF-8 form of one code point to sz and returns its length; 0, writing
// nothing, for what has none (a surrogate, a value beyond U+10FFFF).
inline size_t VeskPutUtf8(unsigned long cp, char (&sz)[4]) {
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

// The UTF-8 form of one code point, or of cpReplacement when it has none.
inline size_t VeskPutUtf8Or(unsigned long cp, unsigned long cpReplacement, char (&sz)[4]) {
    const size_t n = VeskPutUtf8(cp, sz);
    return n > 0 ? n : VeskPutUtf8(cpReplacement, sz);
}

// Decodes the UTF-8 sequence at p[i] (of p[0] to p[n - 1]), advancing i past it; U+FFFD
// for what is not UTF-8 (see above).
inline unsigned long VeskReadUtf8Char(const unsigned char* p, size_t n, size_t& i) {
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

// Writes one code point (at most U+10FFFF) as wide text and returns the units written: two
// (a surrogate pair) for one beyond U+FFFF where wchar_t has 16 bits, else one.
inline size_t VeskPutWide(unsigned long cp, wchar_t (&sz)[2]) {
    if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
        sz[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        sz[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        return 2;
    }
    sz[0] = static_cast<wchar_t>(cp);
    return 1;
}

// The bytes of the UTF-8 character that starts at p (p[0] not zero) in zero-terminated
// text: the lead byte and the continuation bytes it announces, as VeskReadUtf8Char groups
// them (a byte that starts nothing, or a sequence cut short, is a character of its own).
// Reads no byte beyond it.
inline size_t VeskUtf8CharBytes(const unsigned char* p) {
    const unsigned char b = p[0];
    const size_t nExtra = (b & 0xE0) == 0xC0   ? 1
                          : (b & 0xF0) == 0xE0 ? 2
                          : (b & 0xF8) == 0xF0 ? 3
                                               : 0;
    size_t k = 1;
    while (k <= nExtra && (p[k] & 0xC0) == 0x80) ++k;
    return k;
}

// Cut points

// Whether ch is the first (high, U+D800 to U+DBFF) or the second (low, U+DC00 to U+DFFF)
// unit of a UTF-16 surrogate pair.
inline bool VeskIsHighSurrogate(wchar_t ch) {
    return static_cast<unsigned long>(ch) >= 0xD800 && static_cast<unsigned long>(ch) <= 0xDBFF;
}
inline bool VeskIsLowSurrogate(wchar_t ch) {
    return static_cast<unsigned long>(ch) >= 0xDC00 && static_cast<unsigned long>(ch) <= 0xDFFF;
}

// How many of the nLength wide characters at psz a space of nRoom characters (a buffer
// less its terminator) takes: all of them when they fit, else nRoom, or one less where the
// cut would part a high surrogate at psz[nRoom - 1] from the low one at psz[nRoom], so
// that a pair is kept whole or left out whole. Where wchar_t has 32 bits such a pair is
// two characters without a UTF-8 form, and it is kept together all the same. Reads no
// character beyond psz[nRoom].
inline size_t VeskWideCutPoint(const wchar_t* psz, size_t nLength, size_t nRoom) {
    if (nLength <= nRoom) return nLength;
    if (nRoom > 0 && VeskIsHighSurrogate(psz[nRoom - 1]) && VeskIsLowSurrogate(psz[nRoom]))
        return nRoom - 1;
    return nRoom;
}

// How many of the nLength bytes of UTF-8 at psz a space of nRoom bytes takes: all of them
// when they fit, else the bytes before the character that does not fit whole, so that a
// sequence is never cut inside. The cut steps back from psz[nRoom] over continuation bytes
// (10xxxxxx), which in UTF-8 as VeskWideToUtf8 makes it are at most three; in other text a
// longer run of them is stepped over whole. Reads no byte beyond psz[nRoom].
inline size_t VeskUtf8CutPoint(const char* psz, size_t nLength, size_t nRoom) {
    if (nLength <= nRoom) return nLength;
    size_t n = nRoom;
    while (n > 0 && (static_cast<unsigned char>(psz[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Whole texts

// Converts the nChars wide characters at pszWide (zeros included) to UTF-8 into pOut,
// which holds nRoom bytes, and returns the bytes written. With a null pOut nothing is
// written and the result is the length the UTF-8 form takes. When pOut is given and the
// text does not fit, what fits is written (never beyond nRoom) and the result is
// VESK_UTF_NO_ROOM.
inline size_t VeskWideToUtf8(const wchar_t* pszWide, size_t nChars, char* pOut, size_t nRoom,
                             unsigned long cpReplacement = VESK_UTF_QUESTION_MARK) {
    const bool bCount = pOut == NULL;
    if (bCount) nRoom = static_cast<size_t>(-1);
    size_t nOut = 0;
    for (size_t i = 0; i < nChars;) {
        // A run of ASCII, the usual case, byte for byte.
        if (static_cast<unsigned long>(pszWide[i]) < 0x80) {
            const size_t nMax = nChars - i < nRoom - nOut ? nChars - i : nRoom - nOut;
            if (nMax == 0) return VESK_UTF_NO_ROOM;
            size_t k = 0;
            if (bCount) {
                while (k < nMax && static_cast<unsigned long>(pszWide[i + k]) < 0x80) ++k;
            } else {
                const wchar_t* pIn = pszWide + i;
                char* pTo = pOut + nOut;
                // Four characters at a time while all four are ASCII, then one by one.
                for (; k + 4 <= nMax; k += 4) {
                    const unsigned long a = static_cast<unsigned long>(pIn[k]);
                    const unsigned long b = static_cast<unsigned long>(pIn[k + 1]);
                    const unsigned long c = static_cast<unsigned long>(pIn[k + 2]);
                    const unsigned long d = static_cast<unsigned long>(pIn[k + 3]);
                    if ((a | b | c | d) >= 0x80) break;
                    pTo[k] = static_cast<char>(a);
                    pTo[k + 1] = static_cast<char>(b);
                    pTo[k + 2] = static_cast<char>(c);
                    pTo[k + 3] = static_cast<char>(d);
                }
                for (; k < nMax; ++k) {
                    const unsigned long ch = static_cast<unsigned long>(pIn[k]);
                    if (ch >= 0x80) break;
                    pTo[k] = static_cast<char>(ch);
                }
            }
            nOut += k;
            i += k;
            continue;
        }
        char sz[4];
        const size_t nBytes =
            VeskPutUtf8Or(VeskReadWideChar(pszWide, nChars, i), cpReplacement, sz);
        if (nRoom - nOut < nBytes) return VESK_UTF_NO_ROOM;
        if (!bCount) memcpy(pOut + nOut, sz, nBytes);
        nOut += nBytes;
    }
    return nOut;
}

// Converts the nBytes of UTF-8 at pszUtf8 (zeros included) to wide text into pOut, which
// holds nRoom wide characters, and returns the characters written; with a null pOut only
// counts them. When pOut is given and the text does not fit, what fits is written and the
// result is VESK_UTF_NO_ROOM.
inline size_t VeskUtf8ToWide(const char* pszUtf8, size_t nBytes, wchar_t* pOut, size_t nRoom) {
    const bool bCount = pOut == NULL;
    if (bCount) nRoom = static_cast<size_t>(-1);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszUtf8);
    size_t nOut = 0;
    for (size_t i = 0; i < nBytes;) {
        if (p[i] < 0x80) {
            if (nOut == nRoom) return VESK_UTF_NO_ROOM;
            if (!bCount) pOut[nOut] = static_cast<wchar_t>(p[i]);
            ++nOut;
            ++i;
            continue;
        }
        wchar_t sz[2];
        const size_t nUnits = VeskPutWide(VeskReadUtf8Char(p, nBytes, i), sz);
        if (nRoom - nOut < nUnits) return VESK_UTF_NO_ROOM;
        if (!bCount) {
            pOut[nOut] = sz[0];
            if (nUnits == 2) pOut[nOut + 1] = sz[1];
        }
        nOut += nUnits;
    }
    return nOut;
}

// The UTF-8 form of the nChars wide characters at pszWide, as a string.
inline std::string VeskUtf8String(const wchar_t* pszWide, size_t nChars,
                                  unsigned long cpReplacement = VESK_UTF_QUESTION_MARK) {
    std::string out(VeskWideToUtf8(pszWide, nChars, NULL, 0, cpReplacement), '\0');
    if (!out.empty()) VeskWideToUtf8(pszWide, nChars, &out[0], out.size(), cpReplacement);
    return out;
}

// The wide form of the nBytes of UTF-8 at pszUtf8, as a string.
inline std::wstring VeskWideString(const char* pszUtf8, size_t nBytes) {
    std::wstring out(VeskUtf8ToWide(pszUtf8, nBytes, NULL, 0), L'\0');
    if (!out.empty()) VeskUtf8ToWide(pszUtf8, nBytes, &out[0], out.size());
    return out;
}
