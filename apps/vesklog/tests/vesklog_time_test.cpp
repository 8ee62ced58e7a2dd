// The full time of a line (LineTime.h) as --json gives it in "timestamp": vesklog run as a
// process of its own with a fixed time zone (TZ, which wine also takes for vesklog.exe),
// on files whose last write the test sets: the year from the file's time across the turn
// of a year, the offset across both changes of summer time, the hour that comes twice and
// the one that never comes, 29 February, offsets west of UTC and of half an hour.

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TestProcess.h"
#include "support/VeskTest.h"

namespace {

// Central European time, as a rule for every year (no time zone database needed): summer
// time from the last Sunday of March, 02:00, to the last Sunday of October, 03:00.
const char CET[] = "CET-1CEST,M3.5.0,M10.5.0/3";
const char US_EASTERN[] = "EST5EDT,M3.2.0,M11.1.0";

// Seconds since 1970-01-01 UTC of the files' last writes.
const long long JAN_02_2026 = 1767344400;  // 2026-01-02 09:00:00 UTC
const long long NOV_01_2026 = 1793534400;  // 2026-11-01 12:00:00 UTC
const long long JUN_01_2026 = 1780315200;  // 2026-06-01 12:00:00 UTC

struct LINE_CASE {
    const char* pszTime;       // the line's time
    const char* pszTimestamp;  // what --json gives
};

struct FILE_CASE {
    long long tModified;
    std::vector<LINE_CASE> lines;
};

struct ZONE_CASE {
    const char* pszZone;
    std::vector<FILE_CASE> files;
};

const std::vector<ZONE_CASE> ZONE_CASES = {
    {CET,
     {
         // The turn of the year: December goes to the year before a January file time.
         {JAN_02_2026,
          {{"Dec 31 23:59:59.999", "2025-12-31T23:59:59.999+01:00"},
           {"Jan 01 00:00:00.000", "2026-01-01T00:00:00.000+01:00"},
           {"Jan 02 08:00:00.250", "2026-01-02T08:00:00.250+01:00"},
           // A day after the file's own date was written a year before.
           {"Jan 03 00:00:00.000", "2025-01-03T00:00:00.000+01:00"}}},
         // 2026: summer time from 29 March 02:00 to 25 October 03:00.
         {NOV_01_2026,
          {{"Mar 29 01:59:59.999", "2026-03-29T01:59:59.999+01:00"},
           {"Mar 29 02:30:00.000", "2026-03-29T02:30:00.000+01:00"},  // never comes
           {"Mar 29 03:00:00.000", "2026-03-29T03:00:00.000+02:00"},
           {"Jul 15 12:00:00.000", "2026-07-15T12:00:00.000+02:00"},
           {"Oct 25 01:59:59.999", "2026-10-25T01:59:59.999+02:00"},
           {"Oct 25 02:30:00.000", "2026-10-25T02:30:00.000+02:00"},  // comes twice: the first
           {"Oct 25 03:00:00.000", "2026-10-25T03:00:00.000+01:00"}}},
         {JUN_01_2026,
          {{"Feb 29 12:00:00.000", "2024-02-29T12:00:00.000+01:00"},
           {"Jun 02 12:00:00.000", "2025-06-02T12:00:00.000+02:00"}}},
     }},
    {US_EASTERN,
     {{NOV_01_2026,
       {{"Jan 15 08:00:00.000", "2026-01-15T08:00:00.000-05:00"},
        {"Jul 04 12:00:00.000", "2026-07-04T12:00:00.000-04:00"}}}}},
    {"NST3:30NDT,M3.2.0,M11.1.0",
     {{NOV_01_2026,
       {{"Jan 15 08:00:00.000", "2026-01-15T08:00:00.000-03:30"},
        {"Jul 04 12:00:00.000", "2026-07-04T12:00:00.000-02:30"}}}}},
    {"IST-5:30", {{JAN_02_2026, {{"Dec 31 23:59:59.999", "2025-12-31T23:59:59.999+05:30"}}}}},
    {"UTC0", {{JAN_02_2026, {{"Jan 02 09:00:00.000", "2026-01-02T09:00:00.000+00:00"}}}}},
};

class VeskLogTimeTest : public VeskTest {};

TEST_F(VeskLogTimeTest, JsonTimestampTakesTheYearFromTheFileAndTheOffsetFromTheZone) {
    // Each zone for a process of its own; where the zone cannot be given to the process, the
    // one that the test itself runs in (its CTest environment names one of the table).
    const char* pszOwnZone = getenv("TZ");
    const std::string strOwnZone = pszOwnZone ? pszOwnZone : "";
    int nFile = 0, nZones = 0;
    for (const ZONE_CASE& zone : ZONE_CASES) {
        if (!TestZoneCanBeSet() && strOwnZone != zone.pszZone) continue;
        ++nZones;
        SCOPED_TRACE(std::string("TZ=") + zone.pszZone);
        std::vector<std::string> args = {"--json"};
        std::vector<std::string> expected;
        for (const FILE_CASE& file : zone.files) {
            std::string bytes;
            for (const LINE_CASE& line : file.lines) {
                bytes += std::string(line.pszTime) + "\tINFO\tline\r\n";
                expected.push_back(line.pszTimestamp);
            }
            const std::string strPath =
                TestUtf8(Path(TestWide("f" + std::to_string(++nFile) + ".log").c_str()));
            ASSERT_TRUE(TestWriteFile(TestWide(strPath), bytes));
            ASSERT_TRUE(TestSetModified(strPath, file.tModified));
            args.push_back(strPath);
        }
        CTestProcess process;
        if (TestZoneCanBeSet()) process.SetEnvironment("TZ", zone.pszZone);
        ASSERT_TRUE(process.Start(TestProgramPath("vesklog"), args, false));
        ASSERT_EQ(process.Wait(60000), 0) << process.Errors();
        std::vector<std::string> stamps;
        std::istringstream out(process.Output());
        for (std::string strLine; std::getline(out, strLine);) {
            const nlohmann::json object = nlohmann::json::parse(strLine);
            stamps.push_back(object["timestamp"]);
        }
        EXPECT_EQ(stamps, expected);
    }
    EXPECT_GT(nZones, 0) << "TZ='" << strOwnZone << "' is no zone of the table";
}

TEST_F(VeskLogTimeTest, RecordWithoutATimeHasNoTimestamp) {
    const std::wstring strLog = Path(L"unknown.log");
    ASSERT_TRUE(TestWriteFile(strLog,
                              "text of no log line\r\n"
                              "??? ?? ??:??:??.123\tINFO\tno time\r\n"));
    CTestProcess process;
    ASSERT_TRUE(process.Start(TestProgramPath("vesklog"), {"--json", TestUtf8(strLog)}, false));
    ASSERT_EQ(process.Wait(60000), 0) << process.Errors();
    std::istringstream out(process.Output());
    int nLines = 0;
    for (std::string strLine; std::getline(out, strLine); ++nLines) {
        const nlohmann::json object = nlohmann::json::parse(strLine);
        EXPECT_TRUE(object.contains("timestamp")) << strLine;
        EXPECT_TRUE(object["timestamp"].is_null()) << strLine;
    }
    EXPECT_EQ(nLines, 2);
}

}  // namespace
