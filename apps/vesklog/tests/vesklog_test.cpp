// The vesklog program run in the test's process on real files: filters as a table of
// cases, JSON read back, the figures of --stats, colours, notices, the default log of an
// application, and the exit statuses and messages of errors.

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "LineSplitter.h"
#include "VeskLogApp.h"
#include "support/VeskTest.h"

namespace {

// Stands in for the console: each Write adds to one string, so a test sees the whole output in the
// order it was written, however many calls it came in. The terminal flag is fixed at construction
// and lets a test choose what the program finds out about its output.
class CStringSink : public CTextSink {
public:
    explicit CStringSink(bool bTerminal = false) : m_bTerminal(bTerminal) {}
    void Write(const std::string& strText) override { m_strText += strText; }
    bool IsTerminal() const override { return m_bTerminal; }
    std::string m_strText;

private:
    bool m_bTerminal;
};

// Vesklog fills this by position, so a change in the order of the members must be made there too;
// two of the three are strings and would swap without a compile error.
struct RUN {
    int nStatus;
    std::string strOut;
    std::string strErr;
};

// Calls the program's entry point directly, with two new sinks for each run, so nothing carries
// over from one call to the next. bTerminal applies to the output alone; the sink for errors is no
// terminal. The run shares the environment of the test process, which is why variables set with
// TestSetEnv before the call take effect in it.
RUN Vesklog(const std::vector<std::string>& args, bool bTerminal = false) {
    CStringSink out(bTerminal), err;
    const int nStatus = VeskLogMain(args, out, err);
    return {nStatus, out.m_strText, err.m_strText};
}

// Splits at line feeds only. A carriage return stays in its line, an empty line in the middle
// counts, and a line feed at the very end adds no empty line: "a\n\nb\n" gives "a", "", "b". A
// missing last line feed therefore goes unnoticed here; tests that care about it compare the whole
// string.
std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) lines.push_back(strLine);
    return lines;
}

// A trimmed log that crosses New Year, with every kind of line: levels by name and by
// number, prefixes of plain and component loggers, an empty prefix, a message that goes on
// over a second line, a line whose time is unknown. Each message starts with its name.
const char FIXTURE[] =
    "Automatic log file size control keeps log size below [64] KBytes\r\n"
    "Log info was reduced from [64] KBytes to [48] KBytes\r\n"
    "\r\n"
    "Dec 31 23:58:00.000\tINFO\t[Pump] m01 pressure ok\r\n"
    "Dec 31 23:59:30.500\tWARN\t[Motor - Axis1] m02 slow\r\n"
    "Dec 31 23:59:59.999\tERROR\t[Motor] m03 stalled\r\n"
    "    m03+ continued\r\n"
    "Jan 01 00:00:00.000\tCRIT\tm04 no prefix\r\n"
    "Jan 01 00:00:30.250\tDEBUG\t[Valve] m05 open\r\n"
    "Jan 01 00:01:00.000\t7\t[Motor - Axis2] m06 custom level\r\n"
    "Jan 01 12:00:05.000\tFUNC\t[Pump - Left] m07 enter\r\n"
    "Jan 01 12:00:59.999\tINFO\t[] m08 empty prefix\r\n"
    "??? ?? ??:??:??.123\tINFO\tm09 unknown time\r\n"
    "Jan 02 00:10:00.000\t-1\tm10 negative level\r\n";

// The names of the fixture's lines that an output shows, in order.
std::string Selection(const std::string& strOut) {
    // The names are searched with their case, and the digits are required, so "[Motor]" or
    // "message" cannot be taken for one. The optional plus sign keeps the continuation "m03+"
    // apart from its first line "m03". Being static, the expression is compiled once for all
    // calls.
    static const std::regex name("\\bm[0-9]{2}\\+?");
    std::string strNames;
    for (const std::string& strLine : Lines(strOut)) {
        std::smatch match;
        // Takes the first name of each line and passes over lines without one. Notices therefore
        // leave no mark in the result, and tests about them have to look at the lines themselves.
        if (std::regex_search(strLine, match, name))
            strNames += (strNames.empty() ? "" : " ") + match.str();
    }
    return strNames;
}

// A command line as a trace shows it: "vesklog 'a' 'b'".
std::string CommandLine(const std::vector<std::string>& args) {
    // The quotes make an empty argument visible: {"--prefix", ""} reads as vesklog '--prefix' ''.
    std::string strLine = "vesklog";
    for (const std::string& strArg : args) strLine += " '" + strArg + "'";
    return strLine;
}

// pszSelected is dereferenced to choose the expected exit status, so it must be "" and not null
// where no record is expected.
struct FILTER_CASE {
    std::vector<std::string> args;
    const char* pszSelected;  // empty: exit status 1
};

// Runs each case on strLog (after the arguments in extra) and checks the records it shows
// and the exit status.
void ExpectSelections(const std::vector<FILTER_CASE>& cases, const std::string& strLog,
                      const std::vector<std::string>& extra = {}) {
    // The checks are EXPECT and not ASSERT, so a failing case does not stop those after it, and
    // the trace tells which command line failed.
    for (const FILTER_CASE& c : cases) {
        SCOPED_TRACE(CommandLine(c.args));
        std::vector<std::string> args = c.args;
        // The file's path goes last, behind the case's own options and the extra ones, so that an
        // option with a value finds that value right after it.
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(strLog);
        const RUN run = Vesklog(args);
        EXPECT_EQ(Selection(run.strOut), c.pszSelected);
        // A selection that comes out empty is an ordinary result with status 1 and no message:
        // "--prefix Axis1" expects "" and so 1, while "--prefix Motor" expects names and so 0.
        EXPECT_EQ(run.nStatus, *c.pszSelected ? 0 : 1);
        EXPECT_EQ(run.strErr, "");
    }
}

class VeskLogTest : public VeskTest {
protected:
    // Writes the bytes as they are, so the line ends in the text are those in the file, and
    // returns the path in UTF-8, the form the command line takes here. The check is EXPECT_TRUE
    // because the ASSERT macros return without a value and cannot stand in a function that returns
    // a string.
    std::string Fixture(const char* pszName, const std::string& bytes) {
        const std::wstring strPath = Path(TestWide(pszName).c_str());
        EXPECT_TRUE(TestWriteFile(strPath, bytes));
        return TestUtf8(strPath);
    }
};

// The level is an upper bound on the number: WARN is 2, so m10 with its level of -1 passes and m06
// with 7 does not. A time bound covers the whole unit it names: until "Jan 01 00:00:30" still
// takes m05 at 00:00:30.250, and since "Dec 31 23:59:30.501" just misses m02 at 30.500. A record
// of unknown time, m09, fails every time bound. "^m0[12] " matches although a prefix stands before
// the message in the line.
const std::vector<FILTER_CASE> FILTER_CASES = {
    {{}, "m01 m02 m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
    // Levels by name (any case) and number; numbers shown in the line count by their number.
    {{"--level", "WARN"}, "m02 m03 m03+ m04 m10"},
    {{"--level", "2"}, "m02 m03 m03+ m04 m10"},
    {{"--level", "crit"}, "m04 m10"},
    {{"--level", "6"}, "m01 m02 m03 m03+ m04 m05 m07 m08 m09 m10"},
    {{"--level", "7"}, "m01 m02 m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
    // Prefixes: the whole text, or a component's name for all its loggers.
    {{"--prefix", "Motor"}, "m02 m03 m03+ m06"},
    {{"--prefix", "Motor - Axis1"}, "m02"},
    {{"--prefix", "Axis1"}, ""},
    {{"--prefix", "Pump", "--prefix", "Valve"}, "m01 m05 m07"},
    {{"--prefix", ""}, "m08"},
    // Times with a date: the year counts on across New Year; each bound as precise as written.
    {{"--since", "Jan 01"}, "m04 m05 m06 m07 m08 m10"},
    {{"--since", "Dec 31 23:59"}, "m02 m03 m03+ m04 m05 m06 m07 m08 m10"},
    {{"--since", "dec 31 23:59:30.5"}, "m02 m03 m03+ m04 m05 m06 m07 m08 m10"},
    {{"--since", "Dec 31 23:59:30.501"}, "m03 m03+ m04 m05 m06 m07 m08 m10"},
    {{"--until", "Dec 31 23:59"}, "m01 m02 m03 m03+"},
    {{"--until", "Jan 01 00:00:30"}, "m01 m02 m03 m03+ m04 m05"},
    {{"--since", "Jan 01 00:00:01", "--until", "Jan 01"}, "m05 m06 m07 m08"},
    // Times of day alone: on any day; since after until spans midnight.
    {{"--since", "12:00", "--until", "12:00"}, "m07 m08"},
    {{"--since", "23:59", "--until", "00:00"}, "m02 m03 m03+ m04 m05"},
    {{"--since", "00:01"}, "m01 m02 m03 m03+ m06 m07 m08 m10"},
    // The expression is searched in the message, after the prefix.
    {{"--grep", "^m0[12] "}, "m01 m02"},
    {{"--grep", "STALL"}, ""},
    {{"--grep", "STALL", "-i"}, "m03 m03+"},
    {{"--grep", "Motor"}, ""},
    // Criteria combine with AND; --invert turns the whole of it around.
    {{"--level", "WARN", "--prefix", "Motor"}, "m02 m03 m03+"},
    {{"--level", "WARN", "--prefix", "Motor", "--invert"}, "m01 m04 m05 m06 m07 m08 m09 m10"},
    {{"--grep", "stalled", "-v"}, "m01 m02 m04 m05 m06 m07 m08 m09 m10"},
};

TEST_F(VeskLogTest, FiltersSelectTheExpectedLines) {
    // The first case has no filter and would print the notices. With --no-notices added to each
    // case, the table also shows that the option can stand beside any of these filters without
    // changing the records selected.
    ExpectSelections(FILTER_CASES, Fixture("filters.log", FIXTURE), {"--no-notices"});
}

TEST_F(VeskLogTest, LinesAreShownAsTheFileHoldsThemWithoutCarriageReturns) {
    const std::string strLog = Fixture("plain.log", FIXTURE);
    const RUN run = Vesklog({"--no-notices", strLog});
    std::string strExpected = FIXTURE;
    // The first "Dec 31" begins the line of m01, so this cuts off the two notices and the empty
    // line after them, which --no-notices hides.
    strExpected.erase(0, strExpected.find("Dec 31"));
    // The fixture has carriage returns at line ends only, so removing all of them gives the same
    // text as stripping each line end.
    strExpected.erase(std::remove(strExpected.begin(), strExpected.end(), '\r'), strExpected.end());
    EXPECT_EQ(run.strOut, strExpected);
}

// The rule of the notices: shown in text output without a filter; with a filter or with
// --json only when asked for (--notices); never with --no-notices. A notice is no record:
// the exit status says whether a record was printed.
TEST_F(VeskLogTest, NoticesAreShownWithoutFiltersAndOnlyWhenAskedForWithThem) {
    const std::string strLog = Fixture("notices.log", FIXTURE);
    const char NOTICE_1[] = "Automatic log file size control keeps log size below [64] KBytes";
    const char NOTICE_2[] = "Log info was reduced from [64] KBytes to [48] KBytes";
    const std::vector<std::string> all = Lines(Vesklog({strLog}).strOut);
    // 13 lines are the 2 notices, the 10 records and the continuation of m03. The count is
    // asserted because the lines are indexed right after it.
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all[0], NOTICE_1);
    // The empty line after the notices is part of them.
    EXPECT_EQ(all[1], NOTICE_2);
    EXPECT_EQ(Selection(all[2]), "m01");

    // Any filter hides them, and a filter that selects no record ends with status 1 and
    // prints nothing.
    for (const std::vector<std::string>& filter : std::vector<std::vector<std::string>>{
             {"--prefix", "Nope"}, {"--grep", "TIMEOUT"}, {"--level", "-2"}, {"-v"}}) {
        // "--level -2" lies below the lowest level of the fixture, -1, and "-v" without any
        // criterion turns round a selection that holds everything, so all four filters leave no
        // record.
        std::vector<std::string> args = filter;
        args.push_back(strLog);
        SCOPED_TRACE(filter[0]);
        const RUN run = Vesklog(args);
        EXPECT_EQ(run.nStatus, 1);
        EXPECT_EQ(run.strOut, "");
    }
    // Here the filter does select records, m04 and m10, and the notices still stay away.
    EXPECT_EQ(Vesklog({"--level", "CRIT", strLog}).strOut.find("KBytes"), std::string::npos);
    const std::vector<std::string> asked =
        Lines(Vesklog({"--notices", "--level", "CRIT", strLog}).strOut);
    // Two notices and two records; the empty line after the notices is not printed.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], NOTICE_1);
    EXPECT_EQ(Selection(asked[2] + "\n" + asked[3]), "m04 m10");
    // Notices alone are no match, even when shown.
    EXPECT_EQ(Vesklog({"--notices", "--grep", "nothing", strLog}).nStatus, 1);
    EXPECT_EQ(Selection(Vesklog({"--no-notices", strLog}).strOut),
              "m01 m02 m03 m03+ m04 m05 m06 m07 m08 m09 m10");
    // The two options contradict each other, which is a usage error with status 2; neither wins
    // over the other.
    EXPECT_EQ(Vesklog({"--notices", "--no-notices", strLog}).nStatus, 2);

    // In JSON they come only when asked for, as objects that say what they are.
    for (const std::string& strLine : Lines(Vesklog({"--json", strLog}).strOut))
        EXPECT_EQ(nlohmann::json::parse(strLine)["kind"], "record") << strLine;
    const std::vector<std::string> json = Lines(Vesklog({"--json", "--notices", strLog}).strOut);
    // 2 notices and 10 records. The text output had 13 lines, but in JSON the continuation of m03
    // is inside the object of m03.
    ASSERT_EQ(json.size(), 12u);
    const nlohmann::json first = nlohmann::json::parse(json[0]);
    EXPECT_EQ(first["kind"], "notice");
    EXPECT_EQ(first["notice"], NOTICE_1);
    // The figures are numbers and not text, taken from the brackets of the notice: [64] here, and
    // [64] and [48] in the second one.
    EXPECT_EQ(first["limit_kb"], 64);
    EXPECT_FALSE(first.contains("level"));
    const nlohmann::json second = nlohmann::json::parse(json[1]);
    EXPECT_EQ(second["kind"], "notice");
    EXPECT_EQ(second["old_kb"], 64);
    EXPECT_EQ(second["kept_kb"], 48);
}

TEST_F(VeskLogTest, JsonGivesEveryFieldOfEachRecord) {
    const std::string strLog = Fixture("json.log", FIXTURE);
    // ERROR is level 1, so the records are m03 with 1, m04 with 0 and m10 with -1, in the order of
    // the file.
    const RUN run = Vesklog({"--json", "--level", "ERROR", strLog});
    ASSERT_EQ(run.nStatus, 0);
    // The offsets are checked against the file read back, since they count its bytes, carriage
    // returns included, and would not fit the text that vesklog prints.
    const std::string bytes = TestReadFile(TestWide(strLog));
    std::vector<nlohmann::json> objects;
    for (const std::string& strLine : Lines(run.strOut))
        objects.push_back(nlohmann::json::parse(strLine));
    ASSERT_EQ(objects.size(), 3u);

    // The message with its line break, in one object.
    const nlohmann::json& m03 = objects[0];
    EXPECT_EQ(m03["kind"], "record");
    EXPECT_EQ(m03["time"], "Dec 31 23:59:59.999");
    EXPECT_EQ(m03["level"], 1);
    EXPECT_EQ(m03["level_name"], "ERROR");
    EXPECT_EQ(m03["prefix"], "Motor");
    // The lines of a message are joined by a bare line feed, although the file has "\r\n", and the
    // blanks that open the continuation are kept.
    EXPECT_EQ(m03["message"], "m03 stalled\n    m03+ continued");
    EXPECT_FALSE(m03.contains("continuation"));
    // The key is left out for a record shown whole; a cut record has it, as the test of the long
    // line checks.
    EXPECT_FALSE(m03.contains("bytes_left_out"));
    // m04 has no brackets at all, and its prefix is null, not an empty string.
    EXPECT_EQ(objects[1]["prefix"], nullptr);
    EXPECT_EQ(objects[1]["level"], 0);
    EXPECT_EQ(objects[2]["level"], -1);
    // A level without a name is given as its number in text form, so level_name is there for such
    // a record too.
    EXPECT_EQ(objects[2]["level_name"], "-1");

    // Each offset is where the record's first line starts in the file.
    for (const nlohmann::json& object : objects) {
        const size_t nOffset = object["offset"].get<size_t>();
        const std::string strStart = object["time"].get<std::string>();
        EXPECT_EQ(bytes.compare(nOffset, strStart.size(), strStart), 0) << "offset " << nOffset;
        // The test for 0 comes first because nOffset is unsigned: 0 - 1 would wrap round to a huge
        // index.
        EXPECT_TRUE(nOffset == 0 || bytes[nOffset - 1] == '\n');
    }
}

TEST_F(VeskLogTest, JsonKeepsTextBeyondAscii) {
    const std::string strLog = Fixture("utf8.log",
                                       "Mar 07 09:15:02.047\tINFO\t[K\xC3\xB6ln] Gr\xC3\xBC\xC3\x9F"
                                       "e \xE2\x82\xAC\r\n");
    // The encoding is named so that the result does not hang on the default of the platform.
    // Parsing the whole output at once also proves that there is a single object, as the parser
    // throws on anything after the first.
    const nlohmann::json object =
        nlohmann::json::parse(Vesklog({"--json", "--encoding", "utf-8", strLog}).strOut);
    EXPECT_EQ(object["prefix"], "K\xC3\xB6ln");
    // The literal is split before the "e" because a hexadecimal escape takes every hexadecimal
    // digit that follows it, and "\x9Fe" would be one escape.
    EXPECT_EQ(object["message"],
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
}

// Five records, a to e: b goes on over a second line, d has no prefix and e an empty one. Two
// trims stand in the file, the second between records, and no record falls into the minute 09:17.
const char STATS_FIXTURE[] =
    "Automatic log file size control keeps log size below [1] KBytes\r\n"
    "Log info was reduced from [1] KBytes to [0] KBytes\r\n"
    "\r\n"
    "Mar 07 09:15:02.047\tINFO\t[Pump] a\r\n"
    "Mar 07 09:15:40.000\tWARN\t[Pump] b\r\n"
    "    b goes on\r\n"
    "Mar 07 09:16:00.000\tERROR\t[Motor - Axis1] c\r\n"
    "Automatic log file size control keeps log size below [1] KBytes\r\n"
    "Log info was reduced from [1] KBytes to [0] KBytes\r\n"
    "\r\n"
    "Mar 07 09:18:10.000\tINFO\td\r\n"
    "Mar 07 09:18:20.000\tINFO\t[] e\r\n";

TEST_F(VeskLogTest, StatsGiveTheFiguresOfTheSelectedLines) {
    const std::string strLog = Fixture("stats.log", STATS_FIXTURE);
    const RUN run = Vesklog({"--stats", "--json", strLog});
    ASSERT_EQ(run.nStatus, 0) << run.strErr;
    const nlohmann::json stats = nlohmann::json::parse(run.strOut);
    EXPECT_EQ(stats["lines"], 5);
    // The comparison is with the whole object, so levels without a record must be absent and not
    // listed with 0.
    EXPECT_EQ(stats["levels"], nlohmann::json({{"ERROR", 1}, {"WARN", 1}, {"INFO", 3}}));
    // The empty key is e with its "[]", while d, which has no brackets, is counted in no_prefix.
    // Together they give the five records: 2 + 1 + 1 + 1.
    EXPECT_EQ(stats["prefixes"], nlohmann::json({{"Pump", 2}, {"Motor - Axis1", 1}, {"", 1}}));
    EXPECT_EQ(stats["no_prefix"], 1);
    EXPECT_EQ(stats["first"], "Mar 07 09:15:02.047");
    EXPECT_EQ(stats["last"], "Mar 07 09:18:20.000");
    EXPECT_EQ(stats["trims"], 2);
    // The rows run from the minute of the first record to that of the last without a gap, so 09:17
    // has a row with 0 lines.
    const nlohmann::json expected = nlohmann::json::array({
        {{"from", "Mar 07 09:15"}, {"minutes", 1}, {"lines", 2}},
        {{"from", "Mar 07 09:16"}, {"minutes", 1}, {"lines", 1}},
        {{"from", "Mar 07 09:17"}, {"minutes", 1}, {"lines", 0}},
        {{"from", "Mar 07 09:18"}, {"minutes", 1}, {"lines", 2}},
    });
    EXPECT_EQ(stats["per_minute"], expected);

    // Filters apply first.
    const nlohmann::json warn =
        nlohmann::json::parse(Vesklog({"--stats", "--json", "--level", "WARN", strLog}).strOut);
    // The two are b with WARN and c with ERROR; the first time moves on from that of a to that of
    // b.
    EXPECT_EQ(warn["lines"], 2);
    EXPECT_EQ(warn["first"], "Mar 07 09:15:40.000");
}

TEST_F(VeskLogTest, StatsAsTextDrawTheMinutesAsBars) {
    const std::string strLog = Fixture("stats.log", STATS_FIXTURE);
    const RUN run = Vesklog({"--stats", strLog});
    ASSERT_EQ(run.nStatus, 0);
    const std::vector<std::string> lines = Lines(run.strOut);
    // Looks for a whole line, so the padding between the columns is part of what is checked.
    const auto Has = [&lines](const std::string& strLine) {
        return std::find(lines.begin(), lines.end(), strLine) != lines.end();
    };
    EXPECT_TRUE(Has("lines        5")) << run.strOut;
    EXPECT_TRUE(Has("  [Pump]          2")) << run.strOut;
    EXPECT_TRUE(Has("  (none)          1")) << run.strOut;
    EXPECT_TRUE(Has("trims seen   2")) << run.strOut;
    // The fullest row has a bar of 40 signs and the others are scaled to it: 2 records give 40, 1
    // gives 20 and 0 none. Blanks fill each bar up to 40 columns, which keeps the counts below one
    // another.
    EXPECT_TRUE(Has("  Mar 07 09:15 " + std::string(40, '#') + " 2")) << run.strOut;
    EXPECT_TRUE(Has("  Mar 07 09:16 " + std::string(20, '#') + std::string(20, ' ') + " 1"))
        << run.strOut;
    EXPECT_TRUE(Has("  Mar 07 09:17 " + std::string(40, ' ') + " 0")) << run.strOut;
}

TEST_F(VeskLogTest, StatsOfALongLogPutSeveralMinutesInARow) {
    const std::string strLog = Fixture("long.log", FIXTURE);
    const nlohmann::json stats =
        nlohmann::json::parse(Vesklog({"--stats", "--json", strLog}).strOut);
    // Dec 31 23:58 to Jan 02 00:10 is 1453 minutes: 24 rows of 61 minutes at most.
    const nlohmann::json& rows = stats["per_minute"];
    // The span counts its first and last minute: 2 before midnight, 1440 of Jan 01 and 11 up to
    // 00:10. 1453 / 61 rounds up to 24 rows, while rows of 60 minutes would need 25.
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0]["from"], "Dec 31 23:58");
    EXPECT_EQ(rows[0]["minutes"], 61);
    // 23:58 plus 61 minutes is 00:59, so the rows go on from the first record's minute over the
    // change of the year and do not start at full hours.
    EXPECT_EQ(rows[1]["from"], "Jan 01 00:59");
    unsigned nLines = 0;
    for (const nlohmann::json& row : rows) nLines += row["lines"].get<unsigned>();
    EXPECT_EQ(nLines, 9u);  // all but the line whose time is unknown
    EXPECT_EQ(stats["lines"], 10);
}

TEST_F(VeskLogTest, ColoursByLevelOnATerminalOnly) {
    const std::string strLog =
        Fixture("colour.log", "Mar 07 09:15:02.047\tWARN\tw\r\nMar 07 09:15:02.048\tINFO\ti\r\n");
    // The colour starts before the time and is reset before the line feed, so it never runs into
    // the next line. INFO has no colour and gets no sequence at all.
    const std::string strColoured =
        "\x1b[33mMar 07 09:15:02.047\tWARN\tw\x1b[0m\nMar 07 09:15:02.048\tINFO\ti\n";
    const std::string strPlain = "Mar 07 09:15:02.047\tWARN\tw\nMar 07 09:15:02.048\tINFO\ti\n";
    // Both variables are set before the first run, since the values of whoever starts the tests
    // would otherwise decide the result.
    TestSetEnv(L"NO_COLOR", NULL);
    TestSetEnv(L"TERM", L"xterm");
    EXPECT_EQ(Vesklog({strLog}, true).strOut, strColoured);
    EXPECT_EQ(Vesklog({strLog}, false).strOut, strPlain);
    EXPECT_EQ(Vesklog({"--color", strLog}, false).strOut, strColoured);
    EXPECT_EQ(Vesklog({"--color=always", strLog}, false).strOut, strColoured);
    EXPECT_EQ(Vesklog({"--color=never", strLog}, true).strOut, strPlain);
    // NO_COLOR switches off the colours that a terminal would get by default, but an explicit
    // --color=always goes before it.
    TestSetEnv(L"NO_COLOR", L"1");
    EXPECT_EQ(Vesklog({strLog}, true).strOut, strPlain);
    EXPECT_EQ(Vesklog({"--color=always", strLog}, true).strOut, strColoured);
    TestSetEnv(L"NO_COLOR", NULL);
    TestSetEnv(L"TERM", L"dumb");
    EXPECT_EQ(Vesklog({strLog}, true).strOut, strPlain);
    // JSON stays free of colour even when it is asked for, as a sequence around an object would
    // break the parsing of the line.
    EXPECT_EQ(Vesklog({"--json", "--color=always", strLog}, true).strOut.find('\x1b'),
              std::string::npos);
}

TEST_F(VeskLogTest, SeveralFilesNameTheirLines) {
    const std::string strA = Fixture("a.log", "Mar 07 09:15:02.047\tWARN\tfrom a\r\n");
    const std::string strB = Fixture("b.log", "Mar 07 09:15:02.047\tWARN\tfrom b\r\n");
    // With more than one file each line starts with the path as it was given on the command line
    // and a colon. A single file is shown without it.
    EXPECT_EQ(Vesklog({strA, strB}).strOut, strA + ":Mar 07 09:15:02.047\tWARN\tfrom a\n" + strB +
                                                ":Mar 07 09:15:02.047\tWARN\tfrom b\n");
    const std::vector<std::string> lines = Lines(Vesklog({"--json", strA, strB}).strOut);
    ASSERT_EQ(lines.size(), 2u);
    // In JSON the name is a field of the object, so that each line still parses by itself.
    EXPECT_EQ(nlohmann::json::parse(lines[1])["file"], strB);
}

TEST_F(VeskLogTest, AppReadsTheDefaultLogOfThatApplication) {
    // The default log is looked up in the directory that Temp names, so the variable has to point
    // to the test's directory before VeskDefaultLogPath and the runs with --app are called.
    TestSetEnv(L"Temp", m_strDir.c_str());
    const std::string strLog =
        Fixture("Recorder.log", "Mar 07 09:15:02.047\tWARN\tfrom Recorder\r\n");
    EXPECT_EQ(VeskDefaultLogPath("Recorder"), strLog);
    const RUN run = Vesklog({"--app", "Recorder"});
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.strOut, "Mar 07 09:15:02.047\tWARN\tfrom Recorder\n");
    const RUN missing = Vesklog({"--app", "Nobody"});
    EXPECT_EQ(missing.nStatus, 2);
    // The message names the file that was tried, Nobody.log, and not just the application.
    EXPECT_NE(missing.strErr.find("Nobody.log"), std::string::npos) << missing.strErr;
}

TEST_F(VeskLogTest, HelpReadsLikeAManualPage) {
    const RUN run = Vesklog({"--help"});
    EXPECT_EQ(run.nStatus, 0);
    for (const char* pszSection :
         {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "OPTIONS\n", "TIMES\n", "EXIT STATUS\n",
          "ENVIRONMENT\n", "EXAMPLES\n", "--follow", "--debug-output", "--no-notices",
          // The rules of records, notices, escaping and -n, and the options they name.
          "A record is a log line with the lines that continue its message",
          "The notice lines of a trim are shown when no filter is given",
          "control characters (C0 but TAB,", "\\x1b for ESC", "64 KiB is shown cut",
          "--follow starts at the last 10 records", "--notices", "--raw", "-n,--lines",
          "--no-prefix", "notices do not count"})
        EXPECT_NE(run.strOut.find(pszSection), std::string::npos) << pszSection;
    // The limit counts bytes, and it holds for every line of the help, so a new option's text must
    // be wrapped to fit.
    for (const std::string& strLine : Lines(run.strOut)) EXPECT_LE(strLine.size(), 90u) << strLine;
    EXPECT_EQ(Vesklog({"--version"}).strOut, "vesklog 0.1.0\n");
}

// pszMessage is only a part of the expected first line of the errors, so a case can leave out text
// that differs between platforms.
struct ERROR_CASE {
    std::vector<std::string> args;
    const char* pszMessage;
};

TEST_F(VeskLogTest, ErrorsGiveOneLineAndTheUsage) {
    const std::string strLog = Fixture("ok.log", "Mar 07 09:15:02.047\tWARN\tw\r\n");
    // In {"--level", strLog} the option takes the path as its value, so the error is about an
    // unknown level and not about a missing file.
    const ERROR_CASE cases[] = {
        {{"--bogus", strLog}, "--bogus"},
        {{"--level", "LOUD", strLog}, "unknown level 'LOUD'"},
        {{"--level", strLog}, "unknown level"},
        {{"--since", "25:00", strLog}, "cannot read the time '25:00'"},
        {{"--until", "Dec 32", strLog}, "cannot read the time 'Dec 32'"},
        {{"--grep", "(", strLog}, "bad regular expression '('"},
        {{"--encoding", "no-such-code", strLog}, "unknown encoding 'no-such-code'"},
        {{"--color=sometimes", strLog}, "--color"},
        {{"--pid", "1", strLog}, "--pid needs --follow"},
        {{"--debug-output", strLog}, "--debug-output reads no files"},
    };
    for (const ERROR_CASE& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const RUN run = Vesklog(c.args);
        EXPECT_EQ(run.nStatus, 2);
        const std::vector<std::string> lines = Lines(run.strErr);
        ASSERT_EQ(lines.size(), 3u) << run.strErr;
        // 9 is the length of "vesklog: ".
        EXPECT_EQ(lines[0].compare(0, 9, "vesklog: "), 0) << lines[0];
        EXPECT_NE(lines[0].find(c.pszMessage), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "Usage: vesklog [OPTIONS] [FILE...]");
    }
}

// A file that cannot be read is no bad option: one line names it and says why, without the
// usage, and the exit status is that of an error; the files that can be read are read.
TEST_F(VeskLogTest, FileThatCannotBeReadIsNamedWithoutTheUsage) {
    const std::string strLog = Fixture("ok.log", "Mar 07 09:15:02.047\tWARN\tw\r\n");
    const std::string strMissing = TestUtf8(Path(L"missing.log"));
    // An empty name gives the test's directory itself, which exists but cannot be read as a log.
    const std::string strDirectory = TestUtf8(Path(L""));
    // "s a directory" leaves out the first letter so that it fits both "Is a directory" and "is a
    // directory". The file at fault must be the last argument of each case, because the loop takes
    // its name from there.
    const ERROR_CASE cases[] = {
        {{strMissing}, ": No such file or directory"},
        {{"-n", "5", strMissing}, ": No such file or directory"},
        {{strDirectory}, "s a directory"},
        {{"-f", strDirectory}, "s a directory"},
        {{"--json", strLog, strMissing}, ": No such file or directory"},
    };
    for (const ERROR_CASE& c : cases) {
        SCOPED_TRACE(CommandLine(c.args));
        const RUN run = Vesklog(c.args);
        EXPECT_EQ(run.nStatus, 2);
        const std::vector<std::string> lines = Lines(run.strErr);
        ASSERT_EQ(lines.size(), 1u) << run.strErr;
        EXPECT_EQ(lines[0].compare(0, 9, "vesklog: "), 0) << lines[0];
        const std::string& strFile = c.args.back();
        EXPECT_EQ(lines[0].compare(9, strFile.size(), strFile), 0) << lines[0];
        // The search starts behind the file's name, so a path that happens to contain the text of
        // the reason cannot satisfy the check.
        EXPECT_NE(lines[0].find(c.pszMessage, 9 + strFile.size()), std::string::npos) << lines[0];
    }
    // A file that is there is still read when another is missing.
    EXPECT_EQ(Vesklog({strLog, strMissing}).strOut, strLog + ":Mar 07 09:15:02.047\tWARN\tw\n");
}

// A line longer than a read, or a file without a line feed, is read in
// bounded time and shown cut with the count of the bytes left out; the next line is found
// as usual.
TEST_F(VeskLogTest, LongLineIsShownCutWithTheCountOfTheBytesLeftOut) {
    const std::string strHead = "Dec 23 12:00:00.000\tINFO\t[B] ";
    const size_t nLine = 6u << 20;
    // The head is subtracted so that the line is exactly 6 MiB, or 6291456 bytes, without its line
    // end. With a cap of 64 KiB the count in the marker is 6291456 - 65536 = 6225920.
    std::string bytes = strHead + std::string(nLine - strHead.size(), 'x') + "\r\n";
    bytes += "Dec 23 12:00:01.000\tWARN\t[B] after\r\n";
    const std::string strLog = Fixture("long.log", bytes);
    const auto start = std::chrono::steady_clock::now();
    const RUN run = Vesklog({strLog});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_EQ(run.nStatus, 0);
    const std::vector<std::string> lines = Lines(run.strOut);
    ASSERT_EQ(lines.size(), 2u);
    const std::string strMarker =
        "...[vesklog: " + std::to_string(nLine - VESKLOG_LINE_CAP) + " bytes left out]";
    // The part kept is the first VESKLOG_LINE_CAP bytes of the line unchanged, and the marker is
    // added on top of the cap, not counted in it.
    EXPECT_EQ(lines[0], bytes.substr(0, VESKLOG_LINE_CAP) + strMarker);
    EXPECT_EQ(lines[1], "Dec 23 12:00:01.000\tWARN\t[B] after");
    EXPECT_EQ(run.strErr, "");

    const std::vector<std::string> json = Lines(Vesklog({"--json", strLog}).strOut);
    ASSERT_EQ(json.size(), 2u);
    const nlohmann::json cut = nlohmann::json::parse(json[0]);
    EXPECT_EQ(cut["bytes_left_out"], nLine - VESKLOG_LINE_CAP);
    // Time, level and prefix stand at the start of the line and survive the cut, so a cut record
    // can still be filtered: with --level WARN only the line after it is left.
    EXPECT_EQ(cut["level_name"], "INFO");
    EXPECT_EQ(Vesklog({"--level", "WARN", strLog}).strOut, lines[1] + "\n");
}

TEST_F(VeskLogTest, FileOfNulBytesEndsAtOnceWithANote) {
    const std::string strLog = Fixture("zeros.log", std::string(5000000, '\0'));
    const auto start = std::chrono::steady_clock::now();
    const RUN run = Vesklog({strLog});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(run.nStatus, 0);
    std::string strExpected;
    // The cap counts bytes of the file and not characters shown. Each NUL byte becomes the four
    // characters \x00, so 65536 bytes give 262144 characters before the marker.
    for (size_t i = 0; i < VESKLOG_LINE_CAP; ++i) strExpected += "\\x00";
    strExpected +=
        "...[vesklog: " + std::to_string(5000000 - VESKLOG_LINE_CAP) + " bytes left out]\n";
    EXPECT_EQ(run.strOut, strExpected);
    // The note goes to the errors and leaves the status at 0, so the output itself holds nothing
    // but the content of the file.
    EXPECT_EQ(run.strErr, "vesklog: " + strLog +
                              ": no line has the layout of a VeskLib log (not a VeskLib log?)\n");
}

// A message with its continuation lines is one record for every filter, for --json
// and for --stats.
TEST_F(VeskLogTest, MessageWithLineBreaksIsOneRecordForEveryFilter) {
    const std::string strLog = Fixture("multi.log",
                                       "Dec 23 12:00:00.000\tINFO\t[Pump] start\r\n"
                                       "Dec 23 12:00:01.000\tERROR\t[Motor - Axis1] first part\r\n"
                                       "second part with timeout\r\n"
                                       "third part\r\n"
                                       "Dec 23 12:05:00.000\tWARN\tno prefix\r\n");
    const std::string strRecord =
        "Dec 23 12:00:01.000\tERROR\t[Motor - Axis1] first part\nsecond part with timeout\n"
        "third part\n";
    // ^ and $ match at each line of a message, so "^second" finds the middle of the record, and a
    // pattern may itself hold a line feed to reach across two lines. Whichever line matches, the
    // whole record is printed. The last case matches "third" in the Motor record and the prefix in
    // another one, which is no match.
    const struct {
        std::vector<std::string> args;
        std::string strOut;
    } cases[] = {
        {{"--grep", "timeout"}, strRecord},
        {{"--grep", "^second"}, strRecord},
        {{"--grep", "part$"}, strRecord},
        {{"--grep", "first part\nsecond"}, strRecord},
        {{"--grep", "^third part$"}, strRecord},
        {{"--grep", "timeout", "-v"},
         "Dec 23 12:00:00.000\tINFO\t[Pump] start\nDec 23 12:05:00.000\tWARN\tno prefix\n"},
        {{"--level", "ERROR"}, strRecord},
        {{"--level", "WARN", "-v"}, "Dec 23 12:00:00.000\tINFO\t[Pump] start\n"},
        {{"--prefix", "Motor"}, strRecord},
        {{"--since", "12:00:01", "--until", "12:00:01"}, strRecord},
        {{"--grep", "third", "--prefix", "Pump"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(strLog);
        // Reads two arguments without a check, so each case needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RUN run = Vesklog(args);
        EXPECT_EQ(run.strOut, c.strOut);
        EXPECT_EQ(run.nStatus, c.strOut.empty() ? 1 : 0);
    }
    const nlohmann::json object =
        nlohmann::json::parse(Vesklog({"--json", "--grep", "timeout", strLog}).strOut);
    EXPECT_EQ(object["message"], "first part\nsecond part with timeout\nthird part");
    EXPECT_EQ(object["prefix"], "Motor - Axis1");
    const nlohmann::json stats =
        nlohmann::json::parse(Vesklog({"--stats", "--json", strLog}).strOut);
    EXPECT_EQ(stats["lines"], 3);
    // The two continuation lines belong to the ERROR record and are counted neither as lines nor
    // as other_lines.
    EXPECT_EQ(stats["other_lines"], 0);
    EXPECT_EQ(stats["levels"], nlohmann::json({{"ERROR", 1}, {"WARN", 1}, {"INFO", 1}}));
}

// A row of several minutes shows its count, as the JSON does, and its rate with
// its unit.
TEST_F(VeskLogTest, StatsAsTextGiveTheCountsOfTheJson) {
    const std::string strLog = Fixture("rows.log", FIXTURE);
    const nlohmann::json stats =
        nlohmann::json::parse(Vesklog({"--stats", "--json", strLog}).strOut);
    const std::vector<std::string> text = Lines(Vesklog({"--stats", strLog}).strOut);
    const auto header =
        std::find(text.begin(), text.end(), "lines per 61 minutes (count, and per minute)");
    ASSERT_NE(header, text.end()) << Vesklog({"--stats", strLog}).strOut;
    const nlohmann::json& rows = stats["per_minute"];
    // The rows are the last part of the output: everything after the header must be a row, one for
    // each in the JSON.
    ASSERT_EQ(static_cast<size_t>(text.end() - header - 1), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& strRow = *(header + 1 + static_cast<long>(i));
        SCOPED_TRACE(strRow);
        // 14 is two blanks and the 12 characters of "Dec 31 23:58". One blank and the 40 columns
        // of the bar follow, so the figures are read from position 55 on.
        EXPECT_EQ(strRow.compare(0, 14, "  " + rows[i]["from"].get<std::string>()), 0);
        // "  Dec 31 23:58 ####...   5  0.0820/min"
        std::istringstream in(strRow.substr(15 + 40));
        unsigned long long nCount = 0;
        std::string strRate;
        in >> nCount >> strRate;
        EXPECT_EQ(nCount, rows[i]["lines"].get<unsigned long long>());
        const double dRate = rows[i]["lines"].get<double>() / rows[i]["minutes"].get<double>();
        // Taking the last four characters would throw on a shorter string; the fifth leaves room
        // for at least one digit before "/min".
        ASSERT_GE(strRate.size(), 5u);
        EXPECT_EQ(strRate.substr(strRate.size() - 4), "/min");
        // stod stops at the slash and reads only the number. One percent allows for the rounding
        // in the text, and the small constant keeps the tolerance above zero in a row without
        // records.
        EXPECT_NEAR(std::stod(strRate), dRate, dRate * 0.01 + 1e-9);
    }
    // The first row holds 6 records in 61 minutes: fewer than one a minute, not 0.
    EXPECT_EQ(rows[0]["lines"], 6);
    // 6 / 61 is 0.09836, shown as 0.0984.
    EXPECT_NE(header[1].find(" 6  0.0984/min"), std::string::npos) << header[1];
}

// A value that is wrong is named with its option, and the exit status is 2.
TEST_F(VeskLogTest, BadOptionValuesNameTheirOption) {
    const std::string strLog = Fixture("ok.log", "Mar 07 09:15:02.047\tWARN\tw\r\n");
    // The cases for --pid come with -f, since without it the missing --follow would be the error
    // reported. They also rely on the value being refused before following starts, or the call
    // would not return. Days are checked against their month: Feb 30 and Apr 31 fail, but Feb 29
    // is accepted below, as a time here has no year.
    const struct {
        std::vector<std::string> args;
        const char* pszMessage;
    } cases[] = {
        {{"-f", "--pid", "-5"}, "--pid: '-5' is not a process id"},
        {{"-f", "--pid", "0"}, "--pid: '0' is not a process id"},
        {{"-f", "--pid", "12x"}, "--pid: '12x' is not a process id"},
        {{"-f", "--pid", "99999999999999999999999"}, "--pid: '99999999999999999999999'"},
        {{"--level", ""}, "--level: unknown level ''"},
        {{"--until", ""}, "--until: cannot read the time ''"},
        {{"--since", ""}, "--since: cannot read the time ''"},
        {{"--since", "Feb 30"}, "--since: cannot read the time 'Feb 30'"},
        {{"--until", "Apr 31 12:00"}, "--until: cannot read the time 'Apr 31 12:00'"},
        // Encodings that do not keep ASCII as it is: unknown on Windows, where a code page
        // is 8-bit or UTF-8; natively iconv has them, and they are refused as such.
        {{"--encoding", "utf-16"}, "--encoding: "},
        {{"--encoding", "UTF-32LE"}, "--encoding: "},
        {{"--encoding", "utf-7"}, "--encoding: "},
        {{"--encoding", "cp1200"}, "--encoding: "},
        {{"--encoding", ""}, "--encoding: "},
        {{"--sleep-interval", "abc"}, "--sleep-interval: 'abc' is not a number of seconds"},
        {{"--sleep-interval", "0"}, "--sleep-interval: '0' is not a number of seconds"},
        {{"--sleep-interval", "1e9"}, "--sleep-interval: '1e9'"},
        {{"--app", ""}, "--app: the application's name is empty"},
        {{"-n", "abc"}, "-n/--lines: 'abc' is not a count of records"},
        {{"-n", "-3"}, "-n/--lines: '-3' is not a count of records"},
        {{"--lines", ""}, "-n/--lines: '' is not a count of records"},
        {{"--color=sometimes"}, "--color"},
        {{"--grep", "("}, "--grep: bad regular expression '('"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CommandLine(c.args));
        std::vector<std::string> args = c.args;
        args.push_back(strLog);
        const RUN run = Vesklog(args);
        EXPECT_EQ(run.nStatus, 2);
        // The log itself is readable, so an empty output shows that the options are checked before
        // any record is printed.
        EXPECT_EQ(run.strOut, "");
        const std::vector<std::string> lines = Lines(run.strErr);
        ASSERT_EQ(lines.size(), 3u) << run.strErr;
        EXPECT_EQ(lines[0].compare(0, 9, "vesklog: "), 0) << lines[0];
        EXPECT_NE(lines[0].find(c.pszMessage), std::string::npos) << lines[0];
    }
    // Values that are right.
    EXPECT_EQ(Vesklog({"--since", "Feb 29", strLog}).nStatus, 0);
    // An interval is accepted without --follow as well, unlike --pid.
    EXPECT_EQ(Vesklog({"--sleep-interval", "0.5", strLog}).nStatus, 0);
}

TEST_F(VeskLogTest, ColorTakesItsValueAlsoAsTheNextArgument) {
    const std::string strLog = Fixture("colour.log", "Mar 07 09:15:02.047\tWARN\tw\r\n");
    const std::string strColoured = "\x1b[33mMar 07 09:15:02.047\tWARN\tw\x1b[0m\n";
    const std::string strPlain = "Mar 07 09:15:02.047\tWARN\tw\n";
    // The output is no terminal here, so any colour comes from the option. The next argument is
    // taken as its value only if it is one: "always" is, while the path in "--color" strLog
    // remains a file and the option means always. The same holds when nothing follows it.
    EXPECT_EQ(Vesklog({"--color", "always", strLog}).strOut, strColoured);
    EXPECT_EQ(Vesklog({"--color", "never", strLog}, true).strOut, strPlain);
    EXPECT_EQ(Vesklog({"--color", strLog}).strOut, strColoured);
    EXPECT_EQ(Vesklog({strLog, "--color"}).strOut, strColoured);
    // After "--" every argument is a file.
    EXPECT_EQ(Vesklog({"--color=never", "--", strLog}).strOut, strPlain);
}

TEST_F(VeskLogTest, NoPrefixSelectsTheLinesWithoutAPrefix) {
    const std::string strLog = Fixture("noprefix.log", FIXTURE);
    // The three have no brackets. m08 has "[]", an empty prefix, and is therefore not among them.
    EXPECT_EQ(Selection(Vesklog({"--no-prefix", strLog}).strOut), "m04 m09 m10");
    // --no-prefix and --prefix widen each other as several --prefix do: a record needs to meet one
    // of them, so m05 joins the three.
    EXPECT_EQ(Selection(Vesklog({"--no-prefix", "--prefix", "Valve", strLog}).strOut),
              "m04 m05 m09 m10");
    EXPECT_EQ(Selection(Vesklog({"--no-prefix", "-v", strLog}).strOut),
              "m01 m02 m03 m03+ m05 m06 m07 m08");
    // "" is the empty prefix "[]".
    EXPECT_EQ(Selection(Vesklog({"--prefix", "", strLog}).strOut), "m08");
}

// What the log holds never drives the terminal.
TEST_F(VeskLogTest, ControlCharactersAreShownEscaped) {
    // Besides the escape sequences the text holds a DEL, a carriage return in the middle of a line
    // and \xc2\x9b, which is the control character U+009B in UTF-8. The last literal starts anew
    // at "31m" because its digits would otherwise join the escape before them.
    const std::string strLog = Fixture(
        "controls.log",
        "Dec 23 12:00:00.000\tWARN\t[P\x1b[2Jump] title \x1b]0;PWNED\x07 then \x1b[1A\x1b[2Khidden"
        " \x7f del \x01 cr\rhere \xc2\x9b"
        "31m c1 \xc3\xa9 tab\tok\r\n"
        "\x1b]0;continued\x07\r\n");
    const std::string strShown =
        "Dec 23 12:00:00.000\tWARN\t[P\\x1b[2Jump] title \\x1b]0;PWNED\\x07 then \\x1b[1A"
        "\\x1b[2Khidden \\x7f del \\x01 cr\\x0dhere \\u009b31m c1 \xc3\xa9 tab\tok\n"
        "\\x1b]0;continued\\x07\n";
    const RUN run = Vesklog({"--encoding", "utf-8", strLog});
    EXPECT_EQ(run.strOut, strShown);
    // Coloured, the only sequences are the reader's own.
    std::string strColoured = Vesklog({"--encoding", "utf-8", "--color=always", strLog}).strOut;
    for (const std::string strOwn : {"\x1b[33m", "\x1b[0m"})
        for (size_t nAt; (nAt = strColoured.find(strOwn)) != std::string::npos;)
            strColoured.erase(nAt, strOwn.size());
    // The loop removes the two colour sequences wherever they stand, so this comparison works only
    // because the fixture contains neither of them; its own sequences are different ones.
    EXPECT_EQ(strColoured, strShown);
    // --raw shows them as they are.
    EXPECT_NE(Vesklog({"--encoding", "utf-8", "--raw", strLog}).strOut.find("\x1b]0;PWNED\x07"),
              std::string::npos);
    // JSON escapes them by its own rules; the stats' prefixes are escaped too.
    const std::string strJson = Vesklog({"--encoding", "utf-8", "--json", strLog}).strOut;
    EXPECT_EQ(strJson.find('\x1b'), std::string::npos);
    // Parsing gives back the original characters, so the escaping in JSON loses nothing of the
    // message.
    EXPECT_EQ(nlohmann::json::parse(strJson)["message"],
              "title \x1b]0;PWNED\x07 then \x1b[1A\x1b[2Khidden \x7f del \x01 cr\rhere \xc2\x9b"
              "31m c1 \xc3\xa9 tab\tok\n\x1b]0;continued\x07");
    const std::string strStats = Vesklog({"--encoding", "utf-8", "--stats", strLog}).strOut;
    EXPECT_EQ(strStats.find('\x1b'), std::string::npos);
    EXPECT_NE(strStats.find("[P\\x1b[2Jump]"), std::string::npos) << strStats;
    // The cast is needed where char is signed: the bytes of \xc3\xa9 would be negative there and
    // would count as less than 0x20.
    for (char c : run.strOut + strStats)
        EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7f);
}

TEST_F(VeskLogTest, TextThatIsNoLogIsShownWithANote) {
    const std::string strLog = Fixture("text.txt", "plain text\r\nno \x1b[31mlog\x1b[0m here\r\n");
    const RUN run = Vesklog({strLog});
    EXPECT_EQ(run.nStatus, 0);
    EXPECT_EQ(run.strOut, "plain text\nno \\x1b[31mlog\\x1b[0m here\n");
    // The text is still shown, escaped like a log, and the status is 0; only the note on the
    // errors says that no line had the layout.
    EXPECT_EQ(run.strErr, "vesklog: " + strLog +
                              ": no line has the layout of a VeskLib log (not a VeskLib log?)\n");
    // Each line is a record of its own; a log line makes no note.
    EXPECT_EQ(Vesklog({"--grep", "here", strLog}).strOut, "no \\x1b[31mlog\\x1b[0m here\n");
    EXPECT_EQ(Vesklog({Fixture("ok.log", "Mar 07 09:15:02.047\tWARN\tw\r\n")}).strErr, "");
}

// -n as tail has it, on records.
TEST_F(VeskLogTest, LinesGivesTheLastRecordsOrThoseFromTheKth) {
    const std::string strLog = Fixture("tail.log", FIXTURE);
    ExpectSelections(
        {
            {{"-n", "3"}, "m08 m09 m10"},
            {{"--lines", "8"}, "m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
            {{"-n", "10"}, "m01 m02 m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
            {{"-n", "100"}, "m01 m02 m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
            {{"-n", "0"}, ""},
            {{"-n", "+9"}, "m09 m10"},
            {{"-n", "+3"}, "m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
            {{"-n", "+1"}, "m01 m02 m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
            {{"-n", "+0"}, "m01 m02 m03 m03+ m04 m05 m06 m07 m08 m09 m10"},
            {{"-n", "+11"}, ""},
            // After the filters: the last two of the records selected.
            {{"-n", "2", "--level", "WARN"}, "m04 m10"},
            {{"-n", "+2", "--prefix", "Motor"}, "m03 m03+ m06"},
        },
        strLog);
    // The notices come along when the window starts before them, not otherwise.
    EXPECT_EQ(Lines(Vesklog({"-n", "10", strLog}).strOut).size(), 13u);
    // Nine of the ten records start at m02, so the notices, which stand before m01, lie outside
    // the window.
    EXPECT_EQ(Vesklog({"-n", "9", strLog}).strOut.find("KBytes"), std::string::npos);
    // --stats counts the records of the window.
    EXPECT_EQ(
        nlohmann::json::parse(Vesklog({"--stats", "--json", "-n", "4", strLog}).strOut)["lines"],
        4);
}

}  // namespace
