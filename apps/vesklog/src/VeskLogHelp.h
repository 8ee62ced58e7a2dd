// VeskLogHelp.h: vesklog's manual, as --help prints it, and the texts of its options.
//
// The text lives in VeskLogHelp.txt (its format is described at its head), which the build
// compiles in and also turns into the manual page vesklog(1): the sections as they stand
// there, and the options laid out from the program's own definitions, each with the group,
// the value's text and the description that its entry in the file gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Formatter;
}  // namespace CLI

extern const char VESKLOG_VERSION[];  // "vesklog 0.1.0"
// The two lines after the message of a bad option or value.
extern const char VESKLOG_USAGE[];

// One option's entry in the manual.
struct VESKLOG_HELP_OPTION {
    std::string strGroup;
    std::string strNames;  // as the program defines them: "-f,--follow", "FILE"
    std::string strValue;  // the text of its value ("NAME", "[+]N"), empty for a flag
    std::string strDescription;
};

// The manual, taken apart: its sections in order, each title with its lines as --help
// prints them (the OPTIONS section's lines are only what follows its list), and the
// options' entries.
struct VESKLOG_HELP_TEXT {
    struct SECTION {
        std::string strTitle;
        std::vector<std::string> lines;
    };
    std::vector<SECTION> sections;
    std::vector<VESKLOG_HELP_OPTION> options;
};

// The manual compiled into the program.
const VESKLOG_HELP_TEXT& VeskHelpText();
// Takes the text of VeskLogHelp.txt apart.
VESKLOG_HELP_TEXT VeskParseHelpText(const std::string& strSource);

// Gives every option that app defines the description, group and value text of its entry.
// False with a message that names the option when an option has no entry, or an entry
// names no option of app.
bool VeskDescribeOptions(CLI::App& app, std::string& strError);

// The formatter that prints the whole manual for --help.
std::shared_ptr<CLI::Formatter> VeskManualFormatter();
