// vesklog's manual: the text of VeskLogHelp.txt taken apart, the options described from it,
// and the formatter that prints it for --help.

#include "VeskLogHelp.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <set>

#include "VeskLogHelpText.h"  // VESKLOG_HELP_SOURCE, made from VeskLogHelp.txt by the build

// Takes the manual's text apart into sections and option entries, gives the entries' texts to the
// program's CLI11 options, and prints both together for --help. VeskHelpText parses once and
// shares the result between VeskDescribeOptions and the formatter. The formatter reads groups and
// descriptions from the CLI11 options, not from the entries, so VeskDescribeOptions has to run
// after the options are defined and before help is printed.
const char VESKLOG_VERSION[] = "vesklog 0.1.0";

const char VESKLOG_USAGE[] =
    "Usage: vesklog [OPTIONS] [FILE...]\n"
    "Try 'vesklog --help' for more information.\n";

namespace {

const char OPTIONS_TITLE[] = "OPTIONS";

bool StartsWith(const std::string& strText, const char* pszStart) {
    return strText.compare(0, strlen(pszStart), pszStart) == 0;
}

// Only blanks are cut, not tabs or carriage returns. Text of blanks alone gives an empty string.
std::string Trimmed(const std::string& strText) {
    const size_t nFirst = strText.find_first_not_of(' ');
    if (nFirst == std::string::npos) return std::string();
    return strText.substr(nFirst, strText.find_last_not_of(' ') - nFirst + 1);
}

// The names of an option as the program defines them and the file writes them:
// "-f,--follow", "--app", or a positional argument's name.
std::string NamesOf(const CLI::Option& option) {
    // Short names come before long ones and are joined without blanks. VeskDescribeOptions
    // compares this string with the manual's entry exactly, so order and punctuation matter.
    std::string strNames;
    for (const std::string& strName : option.get_snames())
        strNames += (strNames.empty() ? "-" : ",-") + strName;
    for (const std::string& strName : option.get_lnames())
        strNames += (strNames.empty() ? "--" : ",--") + strName;
    return strNames.empty() ? option.get_name() : strNames;
}

// The help as a manual page: the sections of the file, and in OPTIONS each group under its
// title, the option's names, then its description wrapped below the right column.
class CManualFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        std::string strOut;
        for (const VESKLOG_HELP_TEXT::SECTION& section : VeskHelpText().sections) {
            strOut += section.strTitle + "\n";
            // The option list comes first, then the section's own lines.
            if (section.strTitle == OPTIONS_TITLE) strOut += make_groups(app, mode);
            for (const std::string& strLine : section.lines) strOut += strLine + "\n";
        }
        return strOut;
    }
    std::string make_group(std::string group, bool,
                           std::vector<const CLI::Option*> opts) const override {
        std::string strOut = "    " + group + "\n";
        for (const CLI::Option* pOption : opts) {
            const std::string strNames =
                "      " + make_option_name(pOption, false) + make_option_opts(pOption);
            const std::string strText = pOption->get_description();
            // Words of the description, in lines of at most LINE_WIDTH columns.
            std::string strLine = strNames.size() < COLUMN
                                      ? strNames + std::string(COLUMN - strNames.size(), ' ')
                                      : strNames + "\n" + std::string(COLUMN, ' ');
            // Either way the description starts at column 32: names of 31 characters get one blank
            // after them, names of 32 or more push the description to the next line.
            size_t nColumn = COLUMN;
            for (size_t nPos = 0; nPos < strText.size();) {
                size_t nEnd = strText.find(' ', nPos);
                if (nEnd == std::string::npos) nEnd = strText.size();
                const std::string strWord = strText.substr(nPos, nEnd - nPos);
                // The first test keeps a word that is too long for a line from wrapping again and
                // again; it stands alone and runs over. At column 80 a word of 5 still fits (80 +
                // 1 + 5 = 86), one of 6 wraps.
                if (nColumn > COLUMN && nColumn + 1 + strWord.size() > LINE_WIDTH) {
                    strLine += "\n" + std::string(COLUMN, ' ');
                    nColumn = COLUMN;
                }
                if (nColumn > COLUMN) {
                    strLine += ' ';
                    ++nColumn;
                }
                strLine += strWord;
                nColumn += strWord.size();
                nPos = nEnd + 1;
            }
            strOut += strLine + "\n";
        }
        return strOut;
    }

private:
    static const size_t COLUMN = 32;
    static const size_t LINE_WIDTH = 86;
};

}  // namespace

// The first characters of a line decide its kind: "#" is skipped, any other text at column 0 is a
// section title, "  + " a group, "  - " an option, six blanks continue an option's description, "
// | " is literal text, and the rest is prose.
VESKLOG_HELP_TEXT VeskParseHelpText(const std::string& strSource) {
    VESKLOG_HELP_TEXT text;
    std::string strGroup;
    // Points into text.options, which may move its elements when it grows, so it is taken anew
    // after each push_back. Null means that no description is open.
    VESKLOG_HELP_OPTION* pOption = nullptr;  // the entry whose description lines follow
    for (size_t nAt = 0; nAt < strSource.size();) {
        size_t nEnd = strSource.find('\n', nAt);
        if (nEnd == std::string::npos) nEnd = strSource.size();
        const std::string strLine = strSource.substr(nAt, nEnd - nAt);
        // Steps over the line feed. A last line without one ends the loop as well, and a final
        // line feed adds no empty line.
        nAt = nEnd + 1;
        // Skipped before pOption is touched, so a "#" line inside a description does not end it.
        if (StartsWith(strLine, "#")) continue;
        if (!strLine.empty() && strLine[0] != ' ') {
            text.sections.push_back({strLine, {}});
            pOption = nullptr;
            continue;
        }
        // Lines before the first title are dropped; back() below needs at least one section.
        if (text.sections.empty()) continue;
        std::vector<std::string>& lines = text.sections.back().lines;
        if (StartsWith(strLine, "  + ")) {
            // Stays in force for the options that follow until the next "  + " line.
            strGroup = Trimmed(strLine.substr(4));
            pOption = nullptr;
        } else if (StartsWith(strLine, "  - ")) {
            const std::string strEntry = Trimmed(strLine.substr(4));
            const size_t nBlank = strEntry.find(' ');
            VESKLOG_HELP_OPTION option;
            option.strGroup = strGroup;
            // The first blank ends the names: "-n,--lines [+]N" gives "-n,--lines" and "[+]N". A
            // blank after the comma would therefore push the long name into the value.
            option.strNames = strEntry.substr(0, nBlank);
            if (nBlank != std::string::npos) option.strValue = Trimmed(strEntry.substr(nBlank));
            text.options.push_back(option);
            pOption = &text.options.back();
        } else if (pOption && StartsWith(strLine, "      ")) {
            std::string& strDescription = pOption->strDescription;
            strDescription += (strDescription.empty() ? "" : " ") + Trimmed(strLine);
        } else if (StartsWith(strLine, "  | ") || strLine == "  |") {
            // The bar is replaced by indentation: "  | text" becomes "    text", and a bare bar an
            // empty line.
            lines.push_back(strLine.size() > 4 ? "    " + strLine.substr(4) : std::string());
            pOption = nullptr;
        } else {
            // Prose as it stands, and the empty lines between paragraphs.
            lines.push_back(Trimmed(strLine).empty() ? std::string() : strLine);
            // An empty line ends up here too and closes the description; a line with six blanks
            // after it counts as prose.
            pOption = nullptr;
        }
    }
    return text;
}

const VESKLOG_HELP_TEXT& VeskHelpText() {
    // Parsed on the first call and kept until the program ends, so references and pointers into it
    // stay valid.
    static const VESKLOG_HELP_TEXT text = VeskParseHelpText(VESKLOG_HELP_SOURCE);
    return text;
}

bool VeskDescribeOptions(CLI::App& app, std::string& strError) {
    std::set<std::string> described;
    for (const VESKLOG_HELP_OPTION& entry : VeskHelpText().options) {
        const size_t nComma = entry.strNames.find(',');
        // Looked up by the first name alone; the comparison below then covers the full list, so an
        // entry "-f" for the option "-f,--follow" is an error.
        CLI::Option* pOption = app.get_option_no_throw(entry.strNames.substr(0, nComma));
        if (pOption == nullptr || NamesOf(*pOption) != entry.strNames) {
            strError = "the manual describes " + entry.strNames + ", which the program lacks";
            return false;
        }
        pOption->description(entry.strDescription)->group(entry.strGroup);
        if (!entry.strValue.empty()) pOption->option_text(entry.strValue);
        described.insert(entry.strNames);
    }
    // The other direction: options without an entry. Help and version are options to CLI11 as
    // well, so they need entries too.
    for (const CLI::Option* pOption : app.get_options()) {
        if (!described.count(NamesOf(*pOption))) {
            strError = "the manual does not describe " + NamesOf(*pOption);
            return false;
        }
    }
    return true;
}

std::shared_ptr<CLI::Formatter> VeskManualFormatter() {
    return std::make_shared<CManualFormatter>();
}
