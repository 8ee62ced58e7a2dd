// reader_fuzzer.cpp: vesklog's reading of whatever file it is given: lines cut at the cap
// (LineSplitter.h), records with their continuation lines, notices, decoding, filters,
// -n and the output as text, JSON or figures, fed in chunks as a follow sees them.
//
// Input: three bytes of choices, then the bytes of the "file".
//   byte 0: bits 0-2 the filter (none, --level WARN, --prefix Motor, --grep time,
//           -v --level INFO, --no-prefix, --since 12:00, --grep "^a|b$"); bit 3 --json;
//           bit 4 --stats; bits 5-6 -n (none, 3, +2, 0); bit 7 the notices shown
//   byte 1: bits 0-1 the encoding (ansi, cp1252, latin1, utf-8); bits 2-3 the line cap
//           (16, 64, 1024 bytes, or vesklog's own)
//   byte 2: the seed of the chunk sizes; a chunk after which nothing waits ends the data
//           for now, as a follow's poll does
// Checks, for any input: no crash and no sanitizer report; text output holds no control
// character but TAB and the line feed (and no C1 control), each JSON line parses and is
// the same text as nlohmann's dump of it; text output printed line by line (a filter that
// a record's first line decides) is the same as the records put together print; the
// output is bounded by the input (at most 6 bytes for each input byte, and a fixed amount
// for each line); what the pipeline holds is bounded by the input and the cap; no more
// lines come out of the splitter than the input has line feeds, plus one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "LineFilter.h"
#include "LineOutput.h"
#include "LinePipeline.h"
#include "LineSplitter.h"
#include "LogStats.h"
#include "TextDecoder.h"

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            fprintf(stderr, "reader_fuzzer: check failed: %s (line %d)\n", #condition, __LINE__); \
            abort();                                                                              \
        }                                                                                         \
    } while (0)

namespace {

class CStringSink : public CTextSink {
public:
    void Write(const std::string& strText) override { m_strText += strText; }
    std::string m_strText;
};

class CNotes : public CNoteSink {
public:
    void Note(const std::string&) override { ++m_nNotes; }
    size_t m_nNotes = 0;
};

void SetFilter(int nKind, CLineFilter& filter) {
    std::string strError;
    switch (nKind) {
        case 1:
            FUZZ_CHECK(filter.SetLevel("WARN", strError));
            break;
        case 2:
            filter.AddPrefix("Motor");
            break;
        case 3:
            FUZZ_CHECK(filter.SetExpression("time", true, strError));
            break;
        case 4:
            FUZZ_CHECK(filter.SetLevel("INFO", strError));
            filter.SetInvert(true);
            break;
        case 5:
            filter.AddNoPrefix();
            break;
        case 6:
            FUZZ_CHECK(filter.SetSince("12:00", strError));
            break;
        case 7:
            FUZZ_CHECK(filter.SetExpression("^a|b$", false, strError));
            break;
        default:
            break;
    }
}

// Text output: no control character reaches the terminal.
void CheckText(const std::string& strOut) {
    for (size_t i = 0; i < strOut.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(strOut[i]);
        FUZZ_CHECK(c >= 0x20 || c == '\t' || c == '\n');
        FUZZ_CHECK(c != 0x7F);
        if (c == 0xC2 && i + 1 < strOut.size()) {
            const unsigned char c1 = static_cast<unsigned char>(strOut[i + 1]);
            FUZZ_CHECK(c1 < 0x80 || c1 > 0x9F);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t byChoices = data[0];
    const uint8_t byCoding = data[1];
    uint32_t nSeed = data[2] * 2654435761u + 1;
    const char* pFile = reinterpret_cast<const char*>(data + 3);
    const size_t nFile = size - 3;

    CLineFilter filter;
    SetFilter(byChoices & 7, filter);
    CTextDecoder decoder;
    static const char* const ENCODINGS[4] = {"ansi", "cp1252", "latin1", "utf-8"};
    std::string strError;
    FUZZ_CHECK(decoder.Select(ENCODINGS[byCoding & 3], strError));
    static const size_t CAPS[4] = {16, 64, 1024, VESKLOG_LINE_CAP};
    CLineSplitter splitter(CAPS[(byCoding >> 2) & 3]);

    VESKLOG_OUTPUT_OPTIONS outputOptions;
    outputOptions.bJson = (byChoices & 8) != 0;
    const bool bStats = (byChoices & 16) != 0;
    CStringSink sink;
    CLineOutput output(sink, outputOptions);
    CLogStats stats;
    CNotes notes;
    VESKLOG_PIPELINE_OPTIONS options;
    options.bNotices = (byChoices & 128) != 0;
    switch ((byChoices >> 5) & 3) {
        case 1:
            options.bLast = true;
            options.nLast = 3;
            break;
        case 2:
            options.nFrom = 2;
            break;
        case 3:
            options.bLast = true;
            options.nLast = 0;
            break;
        default:
            break;
    }
    CLinePipeline pipeline(options, filter, decoder, bStats ? nullptr : &output,
                           bStats ? &stats : nullptr, &notes, "fuzz");
    // Text output of a filter that a record's first line decides goes line by line; the
    // same filter with an expression that every record matches puts the records together:
    // both must print the same.
    const int nFilter = byChoices & 7;
    const bool bCompare = !outputOptions.bJson && !bStats && !options.bLast && options.nFrom <= 1 &&
                          nFilter != 3 && nFilter != 7;
    CLineFilter wholeFilter;
    SetFilter(nFilter, wholeFilter);
    FUZZ_CHECK(wholeFilter.SetExpression("", false, strError));
    CStringSink wholeSink;
    CLineOutput wholeOutput(wholeSink, outputOptions);
    CNotes wholeNotes;
    CLinePipeline wholePipeline(options, wholeFilter, decoder, &wholeOutput, nullptr, &wholeNotes,
                                "fuzz");

    size_t nLines = 0;
    size_t nLineFeeds = 0;
    for (size_t i = 0; i < nFile; ++i) nLineFeeds += pFile[i] == '\n';
    const auto take = [&](const VESKLOG_LINE& line) {
        ++nLines;
        FUZZ_CHECK(line.n <= splitter.Cap());
        pipeline.Line(line);
        if (bCompare) wholePipeline.Line(line);
    };

    // The file in chunks, as a follow reads it: each from where the last complete line
    // ended, with what is not taken read again.
    std::string pending;
    size_t nAt = 0;
    unsigned long long nOffset = 0;
    while (nAt < nFile) {
        nSeed = nSeed * 1103515245u + 12345u;
        const size_t nChunk = std::min<size_t>(nFile - nAt, 1 + (nSeed >> 16) % 97);
        pending.append(pFile + nAt, nChunk);
        nAt += nChunk;
        const size_t nTaken = splitter.Feed(pending.data(), pending.size(), nOffset, false, take);
        pending.erase(0, nTaken);
        nOffset += nTaken;
        FUZZ_CHECK(pending.size() <= splitter.Cap());
        if ((nSeed >> 8) % 3 == 0) {
            pipeline.Pause();
            wholePipeline.Pause();
        }
        FUZZ_CHECK(pipeline.HeldBytes() <= 8 * nFile + 2 * splitter.Cap() + 64);
    }
    splitter.Feed(pending.data(), pending.size(), nOffset, true, take);
    pipeline.EndOfData();
    wholePipeline.EndOfData();
    FUZZ_CHECK(pipeline.HeldBytes() == 0);
    if (bCompare) {
        FUZZ_CHECK(sink.m_strText == wholeSink.m_strText);
        FUZZ_CHECK(pipeline.Selected() == wholePipeline.Selected());
    }
    FUZZ_CHECK(nLines <= nLineFeeds + 1);
    if (bStats) stats.Print(sink, outputOptions.bJson);

    const std::string& strOut = sink.m_strText;
    FUZZ_CHECK(strOut.size() <= 6 * nFile + 512 * (nLines + 1) + 4096);
    if (outputOptions.bJson && !bStats) {
        size_t nStart = 0;
        while (nStart < strOut.size()) {
            const size_t nEnd = strOut.find('\n', nStart);
            FUZZ_CHECK(nEnd != std::string::npos);
            const std::string strLine = strOut.substr(nStart, nEnd - nStart);
            const nlohmann::ordered_json object = nlohmann::ordered_json::parse(strLine);
            FUZZ_CHECK(object.is_object() && object.contains("kind"));
            // Written as nlohmann's own dump writes it.
            FUZZ_CHECK(object.dump(-1, ' ', false,
                                   nlohmann::ordered_json::error_handler_t::replace) == strLine);
            nStart = nEnd + 1;
        }
    }
    if (!outputOptions.bJson) CheckText(strOut);
    // JSON escapes C0 and DEL is printable there; no raw C0 either way.
    for (char c : strOut)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n');
    return 0;
}
