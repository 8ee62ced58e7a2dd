// TestLogContent.h: log contents made and taken apart by the tests of the size control,
// worked out here independently of the library.
#pragma once

#include <string>
#include <vector>

// What a trim makes of content: the two notices, then the content after the first line
// feed at or after the byte before nDelete per cent of it.
std::string TestTrimmed(const std::string& content, int nLimit, int nDelete);
// Whole log lines of 100 bytes each, numbered from 0, up to nBytes in all.
std::string TestLogLines(size_t nBytes);
// The lines of content, each with its line feed (the last one without, when it has none).
std::vector<std::string> TestSplitLines(const std::string& content);
