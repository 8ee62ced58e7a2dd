// TestLogContent.h: log contents made and taken apart by the tests of the size control,
// worked out here independently of the library.
#pragma once

#include <set>
#include <string>
#include <vector>

// What a trim makes of content: the two notices, then the content after the first line
// feed at or after the byte before nDelete per cent of it.
std::string TestTrimmed(const std::string& content, int nLimit, int nDelete);
// Whole log lines of 100 bytes each, numbered from 0, up to nBytes in all.
std::string TestLogLines(size_t nBytes);
// The lines of content, each with its line feed (the last one without, when it has none).
std::vector<std::string> TestSplitLines(const std::string& content);

// What a trim killed at some moment may leave: every whole line of state is one of known, at
// most one piece between two line feeds is not (a line cut where the moved part meets the
// rest), and every line of kept is there. Returns what is wrong, or an empty text; counts
// the cut pieces in *pnCut.
std::string TestCheckKeptLines(const std::string& state, const std::set<std::string>& known,
                               const std::vector<std::string>& kept, int* pnCut);
