// The manual page documents exactly the options that the help prints, each command's
// under that command.
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/command_table.h"
#include "tests/support/captured_run.h"

namespace vellox::cli {
namespace {

using Options = std::set<std::string>;

// The page as it reads: roff's "\-" is a dash.
std::string ManualPage() {
  // A path that cannot be opened gives an empty string, not an error, so callers have to check the
  // text themselves.
  std::ifstream file(VELLOX_MANUAL_PAGE);
  const std::string roff{std::istreambuf_iterator<char>(file), {}};
  return std::regex_replace(roff, std::regex(R"(\\-)"), "-");
}

// Words that start with one or two dashes and a letter, not inside another word.
Options OptionsIn(const std::string& text) {
  // The first group takes the character before the dashes, so "min-size" gives nothing. Digits,
  // capitals and "=" end a word: "--min-size=N" gives "--min-size".
  static const std::regex option(R"((^|[^\w-])(--?[a-z][a-z-]*))");
  Options found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    // Group 2 is the option alone; the whole match may begin with the character before it.
    found.insert((*it)[2]);
  }
  return found;
}

// From the subsection that starts `.SS "NAME` to the next heading.
std::string CommandSection(const std::string& page, std::string_view name) {
  // The newline ties the heading to the start of a line, and the space after the name keeps it
  // from matching a longer name.
  const std::string heading = std::string("\n.SS \"").append(name).append(" ");
  const std::size_t start = page.find(heading);
  if (start == std::string::npos) return {};
  const std::size_t end = page.find("\n.S", start + heading.size());
  // In the last section `end` is npos, and npos - start still reaches past the text, so substr
  // runs to the end of the page.
  return page.substr(start, end - start);
}

std::string HelpOf(const std::vector<const char*>& args) {
  const testing::CapturedRun run = testing::RunCaptured(args);
  EXPECT_EQ(run.status, kExitCompleted) << ::testing::PrintToString(args);
  return run.out;
}

TEST(ManualPageTest, DocumentsEveryOptionThatHelpPrintsAndNoOther) {
  const std::string page = ManualPage();
  // Without this stop a missing page would be reported once for each printed option.
  ASSERT_NE(page.find(".TH VELLOX 1"), std::string::npos)
      << "no manual page at " << VELLOX_MANUAL_PAGE;
  const Options documented = OptionsIn(page);
  Options printed = OptionsIn(HelpOf({"--help"}));
  for (const CommandUsage& command : Commands()) {
    // The temporary string lives until the whole expression ends, so its c_str() is valid during
    // the run.
    const Options ofCommand = OptionsIn(HelpOf({std::string(command.name).c_str(), "--help"}));
    printed.insert(ofCommand.begin(), ofCommand.end());
  }
  // With nothing printed, the first loop below would pass without checking anything.
  EXPECT_FALSE(printed.empty());
  for (const std::string& option : printed) {
    EXPECT_TRUE(documented.count(option)) << option << " is printed by --help, not in the page";
  }
  for (const std::string& option : documented) {
    EXPECT_TRUE(printed.count(option)) << option << " is in the page, printed by no --help";
  }
}

// Compares with the command table, not with the help: an option documented under the wrong command
// passes the test above and fails here.
TEST(ManualPageTest, EachCommandsSectionHoldsItsOwnOptions) {
  const std::string page = ManualPage();
  for (const CommandUsage& command : Commands()) {
    const std::string section = CommandSection(page, command.name);
    EXPECT_FALSE(section.empty()) << "no section for " << command.name;
    Options expected;
    for (const OptionUsage& option : command.options) {
      expected.insert(std::string(option.longName));
      if (!option.shortName.empty()) expected.insert(std::string(option.shortName));
    }
    EXPECT_EQ(OptionsIn(section), expected) << command.name;
  }
}

}  // namespace
}  // namespace vellox::cli
