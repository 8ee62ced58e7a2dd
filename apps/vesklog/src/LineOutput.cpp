// Printing lines as text or JSON. Both are built into one buffer that serves line after
// line and handed to the sink as bytes, so that printing a record allocates nothing once
// the buffer has grown to the longest.

#include "LineOutput.h"

#include <cstring>

#include "LineTime.h"

namespace {

// Colours by level: the more severe, the louder; debug lines dim.
const char* LevelColor(int nLevel) {
    if (nLevel <= 0) return "\x1b[1;31m";  // CRIT (and levels below it): bold red
    switch (nLevel) {
        case 1:
            return "\x1b[31m";  // ERROR: red
        case 2:
            return "\x1b[33m";  // WARN: yellow
        case 3:
            // Text takes the null pointer as no colour and then writes neither a colour sequence
            // nor a reset.
            return nullptr;  // INFO: as the terminal has it
        case 4:
            return "\x1b[36m";  // FUNC: cyan
        default:
            return "\x1b[2m";  // DEBUG and beyond: dim
    }
}
const char NOTICE_COLOR[] = "\x1b[1;35m";  // bold magenta
const char COLOR_RESET[] = "\x1b[0m";

const char HEX[] = "0123456789abcdef";

// True for a byte that starts a character the text output escapes: C0 but TAB, DEL, and
// the lead byte of the C1 controls (C2 80 to C2 9F in UTF-8).
inline bool MayBeControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F || c == 0xC2;
}

const unsigned long long ONES = 0x0101010101010101ull;
const unsigned long long HIGHS = 0x8080808080808080ull;
const unsigned long long LOWS = 0x7F7F7F7F7F7F7F7Full;

// The high bit of each byte of w that is zero, and of no other byte (no carry crosses
// from one byte to the next).
inline unsigned long long ZeroBytes(unsigned long long w) {
    return ~(((w & LOWS) + LOWS) | w) & HIGHS;
}

// The first byte at or after nAt that MayBeControl, or n. Eight bytes at a time: a word
// with no such byte (below 0x20 but TAB, DEL, C2) is passed over whole.
size_t FindControl(const char* p, size_t nAt, size_t n) {
    for (; nAt + 8 <= n; nAt += 8) {
        unsigned long long w;
        memcpy(&w, p + nAt, 8);
        // Below 0x20: the high bit clear, and clear still with 0x60 added to the rest.
        const unsigned long long nSmall = ~(((w & LOWS) + 0x60 * ONES) | w) & HIGHS;
        if (((nSmall & ~ZeroBytes(w ^ (0x09 * ONES))) | ZeroBytes(w ^ (0x7F * ONES)) |
             ZeroBytes(w ^ (0xC2 * ONES))) == 0)
            continue;
        for (size_t i = nAt; i < nAt + 8; ++i)
            if (MayBeControl(static_cast<unsigned char>(p[i]))) return i;
    }
    for (; nAt < n; ++nAt)
        if (MayBeControl(static_cast<unsigned char>(p[nAt]))) return nAt;
    return n;
}

// The length of the UTF-8 character at p[0..n) (1 to 4), or 0 when it is none.
size_t Utf8Length(const unsigned char* p, size_t n) {
    const unsigned char c = p[0];
    size_t nLength;
    unsigned long nFirst;
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
        nFirst = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        nFirst = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        nFirst = 0x10000;
    } else {
        return 0;
    }
    if (n < nLength) return 0;
    unsigned long nCode = c & (0x3F >> (nLength - 1));
    for (size_t i = 1; i < nLength; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        nCode = (nCode << 6) | (p[i] & 0x3F);
    }
    if (nCode < nFirst || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) return 0;
    return nLength;
}

void AppendNumber(unsigned long long n, CByteBuffer& out) {
    char sz[24];
    size_t nAt = sizeof(sz);
    do {
        sz[--nAt] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    out.append(sz + nAt, sizeof(sz) - nAt);
}

void AppendNumber(long long n, CByteBuffer& out) {
    if (n < 0) {
        out += '-';
        AppendNumber(0ull - static_cast<unsigned long long>(n), out);
    } else {
        AppendNumber(static_cast<unsigned long long>(n), out);
    }
}

// A text known when compiling, such as a key with its quotes and colon.
template <size_t N>
inline void Literal(const char (&szText)[N], CByteBuffer& out) {
    out.append(szText, N - 1);
}

// A key (written with the comma before it, ",\"time\":") and its text as a JSON string.
template <size_t N>
inline void AppendJsonText(const char (&szKey)[N], std::string_view text, CByteBuffer& out) {
    Literal(szKey, out);
    VeskAppendJsonString(text.data(), text.size(), out);
}

}  // namespace

void VeskAppendEscaped(const char* p, size_t n, CByteBuffer& out) {
    size_t nClean = 0;  // text before this is copied
    for (size_t i = 0; (i = FindControl(p, i, n)) < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        const bool bC1 = c == 0xC2 && i + 1 < n && static_cast<unsigned char>(p[i + 1]) >= 0x80 &&
                         static_cast<unsigned char>(p[i + 1]) <= 0x9F;
        if (c == 0xC2 && !bC1) continue;
        out.append(p + nClean, i - nClean);
        if (!bC1) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
            nClean = i + 1;
        } else {
            const unsigned char c1 = static_cast<unsigned char>(p[i + 1]);
            out += "\\u00";
            out += HEX[c1 >> 4];
            out += HEX[c1 & 15];
            nClean = i + 2;
            ++i;
        }
    }
    out.append(p + nClean, n - nClean);
}

std::string VeskEscapeControls(const std::string& strText) {
    CByteBuffer out;
    VeskAppendEscaped(strText.data(), strText.size(), out);
    return std::string(out.data(), out.size());
}

void VeskAppendJsonString(const char* psz, size_t n, CByteBuffer& out) {
    out += '"';
    VeskAppendJsonChars(psz, n, out);
    out += '"';
}

void VeskAppendJsonChars(const char* psz, size_t n, CByteBuffer& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
    size_t nClean = 0;  // text before this is copied
    for (size_t i = 0; i < n;) {
        // Eight bytes at a time while none of them is below 0x20, '"', '\\' or beyond ASCII.
        for (; i + 8 <= n; i += 8) {
            unsigned long long w;
            memcpy(&w, p + i, 8);
            const unsigned long long nSmall = ~(((w & LOWS) + 0x60 * ONES) | w) & HIGHS;
            if ((nSmall | (w & HIGHS) | ZeroBytes(w ^ ('"' * ONES)) |
                 ZeroBytes(w ^ ('\\' * ONES))) != 0)
                break;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const size_t nLength = Utf8Length(p + i, n - i);
            if (nLength > 0) {
                i += nLength;
                continue;
            }
        }
        out.append(psz + nClean, i - nClean);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 15];
                } else {
                    out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8 here
                }
                break;
        }
        nClean = ++i;
    }
    out.append(psz + nClean, n - nClean);
}

void CLineOutput::Emit() {
    if (m_pGather) {
        // The sink writes what it has gathered once there is enough of it, or when it is
        // flushed; asked every 64 KiB.
        if (m_out.size() < m_nGathered) m_nGathered = 0;  // written meanwhile
        if (m_out.size() - m_nGathered >= 64 * 1024) {
            m_sink.Gathered();
            m_nGathered = m_out.size();
        }
        return;
    }
    m_sink.Append(m_out.data(), m_out.size());
    m_out.clear();
}

void CLineOutput::Text(const char* p, size_t n, const char* pszColor,
                       const VESKLOG_ORIGIN& origin) {
    if (m_options.bFileNames && origin.pstrFile) {
        m_out += *origin.pstrFile;
        m_out += ':';
    }
    if (origin.bPid) {
        m_out += '[';
        AppendNumber(static_cast<unsigned long long>(origin.nPid), m_out);
        m_out += "] ";
    }
    const bool bColor = m_options.bColor && pszColor;
    if (bColor) m_out += pszColor;
    if (m_options.bRaw)
        m_out.append(p, n);
    else
        VeskAppendEscaped(p, n, m_out);
    if (bColor) m_out += COLOR_RESET;
    m_out += '\n';
}

void CLineOutput::RecordLine(const char* p, size_t n, const int* pnLevel,
                             const VESKLOG_ORIGIN& origin) {
    Text(p, n, pnLevel ? LevelColor(*pnLevel) : nullptr, origin);
    Emit();
}

void CLineOutput::NoticeLine(const char* p, size_t n, const VESKLOG_ORIGIN& origin) {
    Text(p, n, NOTICE_COLOR, origin);
    Emit();
}

void CLineOutput::JsonOrigin(const VESKLOG_ORIGIN& origin) {
    const bool bFile = m_options.bFileNames && origin.pstrFile;
    if (bFile) AppendJsonText("{\"file\":", *origin.pstrFile, m_out);
    if (origin.bPid) {
        if (bFile)
            Literal(",\"pid\":", m_out);
        else
            Literal("{\"pid\":", m_out);
        AppendNumber(static_cast<unsigned long long>(origin.nPid), m_out);
    } else {
        if (bFile)
            Literal(",\"offset\":", m_out);
        else
            Literal("{\"offset\":", m_out);
        AppendNumber(origin.nOffset, m_out);
    }
}

void CLineOutput::Record(const CLogRecord& record, const VESKLOG_ORIGIN& origin) {
    const CLogLine* pFields = record.m_nKind == RECORD_ENTRY ? &record.m_head : nullptr;
    if (!m_options.bJson) {
        const char* pszColor = pFields ? LevelColor(pFields->m_nLevel) : nullptr;
        record.ForEachLine([&](const char* p, size_t n) { Text(p, n, pszColor, origin); });
        Emit();
        return;
    }
    JsonOrigin(origin);
    Literal(",\"kind\":\"record\"", m_out);
    if (pFields && pFields->m_bTimeKnown) {
        // A time read from the line is letters, digits, blanks, ':' and '.', and the
        // timestamp made of it digits and '-', 'T', ':', '.', '+': nothing to escape.
        Literal(",\"time\":\"", m_out);
        m_out.append(pFields->Time().data(), pFields->Time().size());
        char szStamp[VESKLOG_TIMESTAMP_SIZE];
        const size_t nStamp = VeskFormatLineTimestamp(pFields->m_time, origin.tSource, szStamp);
        if (nStamp == 0) {
            Literal("\",\"timestamp\":null", m_out);
        } else {
            Literal("\",\"timestamp\":\"", m_out);
            m_out.append(szStamp, nStamp);
            m_out += '"';
        }
    } else {
        Literal(",\"time\":null,\"timestamp\":null", m_out);
    }
    if (pFields) {
        Literal(",\"level\":", m_out);
        AppendNumber(static_cast<long long>(pFields->m_nLevel), m_out);
        // A level's text is its name or its number: nothing to escape.
        Literal(",\"level_name\":\"", m_out);
        m_out.append(pFields->Level().data(), pFields->Level().size());
        m_out += '"';
        if (pFields->m_bHasPrefix)
            AppendJsonText(",\"prefix\":", pFields->Prefix(), m_out);
        else
            Literal(",\"prefix\":null", m_out);
    } else {
        Literal(",\"level\":null,\"level_name\":null,\"prefix\":null", m_out);
    }
    // The message: the head's (a text record's line), then the lines after it, each after
    // its line break; a continued record's lines alone.
    Literal(",\"message\":\"", m_out);
    if (record.m_bContinued) {
        if (!record.m_strMore.empty())
            VeskAppendJsonChars(record.m_strMore.data() + 1, record.m_strMore.size() - 1, m_out);
    } else {
        const std::string_view first =
            pFields ? pFields->Message() : std::string_view(record.m_head.m_strText);
        VeskAppendJsonChars(first.data(), first.size(), m_out);
        VeskAppendJsonChars(record.m_strMore.data(), record.m_strMore.size(), m_out);
    }
    m_out += '"';
    if (record.m_bContinued) Literal(",\"continuation\":true", m_out);
    if (record.m_nLeftOut > 0) {
        Literal(",\"bytes_left_out\":", m_out);
        AppendNumber(record.m_nLeftOut, m_out);
    }
    Literal("}\n", m_out);
    Emit();
}

void CLineOutput::Notice(const CLogRecord& notice, const VESKLOG_ORIGIN& origin) {
    const std::string& strText = notice.m_head.m_strText;
    if (!m_options.bJson) {
        Text(strText.data(), strText.size(), NOTICE_COLOR, origin);
        Emit();
        return;
    }
    JsonOrigin(origin);
    Literal(",\"kind\":\"notice\"", m_out);
    AppendJsonText(",\"notice\":", strText, m_out);
    long long nFirst = 0, nSecond = 0;
    if (VeskParseNotice(strText, nFirst, nSecond) == LINE_NOTICE_1) {
        Literal(",\"limit_kb\":", m_out);
        AppendNumber(nFirst, m_out);
    } else {
        Literal(",\"old_kb\":", m_out);
        AppendNumber(nFirst, m_out);
        Literal(",\"kept_kb\":", m_out);
        AppendNumber(nSecond, m_out);
    }
    Literal("}\n", m_out);
    Emit();
}
