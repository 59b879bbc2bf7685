// The help of each command, the list of commands, and mistyped commands.
#include "cli/command_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/command_words.h"
#include "tests/support/captured_run.h"

namespace vellox::cli {
namespace {

using testing::RunCaptured;

// Walks the table from Commands(), so a new command is covered with no change here. Every form
// must give exactly CommandHelp of that command on stdout, nothing on stderr and a completed
// status.
TEST(CommandHelpTest, EachFormPrintsTheCommandsOwnHelpAlone) {
  for (const CommandUsage& command : Commands()) {
    const std::string name(command.name);
    // These hold pointers into `name`, which must outlive the runs below. The last form puts an
    // operand and an unknown option before --help: the request for help must win over the usage
    // error, since the status expected of it is kExitCompleted too.
    const std::vector<std::vector<const char*>> forms = {
        {"help", name.c_str()},
        {name.c_str(), "--help"},
        {name.c_str(), "-h"},
        {name.c_str(), "some-operand", "--no-such-option", "--help"},
    };
    for (const auto& form : forms) {
      const testing::CapturedRun run = RunCaptured(form);
      EXPECT_EQ(run.status, kExitCompleted) << ::testing::PrintToString(form);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, CommandHelp(command));
    }
    const std::string help = CommandHelp(command);
    // rfind with position 0 can match only at the start, so 0 means the help begins with the usage
    // line, and a usage line further down gives npos.
    EXPECT_EQ(help.rfind(UsageLine(command), 0), 0u) << help;
    EXPECT_NE(help.find(command.summary), std::string::npos);
    for (const OptionUsage& option : command.options) {
      EXPECT_NE(help.find(option.longName), std::string::npos) << name << " " << option.longName;
    }
    EXPECT_NE(help.find("-h, --help"), std::string::npos);
    // A command's help must not drift into another's synopsis. The space after the name makes the
    // search match a whole word, so a name that merely begins with another command's name is not
    // taken for it.
    for (const CommandUsage& other : Commands()) {
      // The command is told from the others by its address, so Commands() must hand out the same
      // objects on each call. With fresh copies, the command's own usage line would count as
      // another's.
      if (&other == &command) continue;
      EXPECT_EQ(help.find(std::string("vellox ").append(other.name).append(" ")), std::string::npos)
          << name << "'s help shows " << other.name;
    }
  }
}

// All three spellings must print the same text, which is then checked against the command table
// and the program options, so an entry added to either must show up in it.
TEST(CommandHelpTest, ProgramHelpListsEveryCommandAndTheProgramOptions) {
  for (const char* form : {"--help", "-h", "help"}) {
    const testing::CapturedRun run = RunCaptured({form});
    EXPECT_EQ(run.status, kExitCompleted);
    EXPECT_EQ(run.out, ProgramHelp());
  }
  const std::string help = ProgramHelp();
  for (const CommandUsage& command : Commands()) {
    // The line end is part of the searched text: the operands must close their line, with nothing
    // after them.
    const std::string synopsis =
        std::string("vellox ").append(command.name).append(" ").append(command.operands) + "\n";
    EXPECT_NE(help.find(synopsis), std::string::npos) << synopsis;
  }
  for (const OptionUsage& option : ProgramOptions()) {
    EXPECT_NE(help.find(option.longName), std::string::npos) << option.longName;
  }
}

// After "--" the word is a file name, so scan tries to open it and fails with kExitFailed, where
// help would complete and a bad option would give kExitUsage. The test counts on no file called
// --help in the working directory.
TEST(CommandHelpTest, HelpAfterDoubleDashIsAnOperand) {
  const testing::CapturedRun run = RunCaptured({"scan", "--", "--help"});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_EQ(run.out, "");
  // The name is looked for between the message and the reason, so neither of those wordings is
  // fixed here.
  EXPECT_NE(run.err.find(": --help: "), std::string::npos) << run.err;
}

TEST(CommandHelpTest, UsageErrorOfACommandPrintsItsUsageLine) {
  for (const CommandUsage& command : Commands()) {
    const std::string name(command.name);
    const testing::CapturedRun run = RunCaptured({name.c_str(), "--no-such-option"});
    EXPECT_EQ(run.status, kExitUsage) << name;
    // The whole of stderr is compared: one line that names the option, then the usage line of this
    // command rather than the program's.
    EXPECT_EQ(run.err, "vellox: unknown option --no-such-option\n" + UsageLine(command));
    EXPECT_EQ(run.out, "");
  }
}

// One word typed in place of a command. For a word that begins with a dash the suggestion is not
// looked at, because such a word is answered as an option.
struct Mistyping {
  const char* word;
  const char* suggestion;  // nullptr: none is close
};

TEST(CommandHelpTest, MistypedCommandGetsTheClosestOneAndExitTwo) {
  // Each word with a suggestion is one slip away from it: two neighbouring letters swapped
  // (expnad), a letter too many (expand2), one missing (can) or one changed (Scan). The words
  // without one are further off: "ex" lacks four letters of expand and five of extract.
  const Mistyping cases[] = {
      {"expnad", "expand"},    {"exapnd", "expand"},      {"expand2", "expand"},
      {"compres", "compress"}, {"compresss", "compress"}, {"scna", "scan"},
      {"can", "scan"},         {"extrct", "extract"},     {"Scan", "scan"},
      {"inflate", nullptr},    {"ex", nullptr},           {"x", nullptr},
      {"deflate", nullptr},    {"--expand", nullptr},
  };
  for (const Mistyping& mistyping : cases) {
    // A word given as the command and the same word given to help must get the same answer.
    for (const bool throughHelp : {false, true}) {
      const testing::CapturedRun run =
          throughHelp ? RunCaptured({"help", mistyping.word}) : RunCaptured({mistyping.word});
      EXPECT_EQ(run.status, kExitUsage) << mistyping.word;
      EXPECT_EQ(run.out, "");
      // --expand is reported as an unknown option and followed by the usage text, though a
      // command's name follows its dashes.
      if (mistyping.word[0] == '-') {
        const std::string said = std::string("vellox: unknown option ") + mistyping.word + "\n";
        EXPECT_EQ(run.err.rfind(said + "usage: vellox", 0), 0u)
            << mistyping.word << ": " << run.err;
      } else if (mistyping.suggestion == nullptr) {
        const std::string said =
            std::string("vellox: unknown command \"") + mistyping.word + "\"\n";
        EXPECT_EQ(run.err.rfind(said + "usage: vellox ", 0), 0u) << run.err;
      } else {
        // With a suggestion the comparison is for equality, so no usage text may follow the
        // question.
        EXPECT_EQ(run.err, std::string("vellox: unknown command \"") + mistyping.word +
                               "\"; did you mean \"" + mistyping.suggestion + "\"?\n");
      }
    }
  }
}

// Both words are real commands, so only their number can cause the usage error.
TEST(CommandHelpTest, HelpTakesAtMostOneCommand) {
  const testing::CapturedRun run = RunCaptured({"help", "scan", "extract"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.out, "");
}

// Splitting the words of a command by its options.
struct Split {
  // Starts with the command's own name, as the splitter receives it.
  std::vector<const char*> args;
  std::vector<std::string> options;  // "--long=value" or "--long"
  // Filled for malformed rows too: a bad option does not stop the words after it from being
  // collected.
  std::vector<std::string> operands;
  bool help;
  bool malformed;
};

// Turns the parsed options into text that a row can state. A short form shows under its long name,
// so "-j 4" and "-j4" both become "--jobs=4". An option that takes a value gets the "=" even when
// the value is empty, which tells "--min-size=" from a flag such as "--json".
std::vector<std::string> GivenOptions(const CommandWords& words) {
  std::vector<std::string> given;
  for (const GivenOption& option : words.options) {
    std::string text(option.option->longName);
    if (!option.option->valueName.empty()) text.append("=").append(option.value);
    given.push_back(text);
  }
  return given;
}

TEST(CommandWordsTest, SplitsOptionsValuesAndOperands) {
  // The rows fix these rules: an option with a value takes the next word whatever it looks like,
  // so "--min-size --json" gives the value "--json"; a lone "-" is an operand, and so is
  // everything after "--"; a value is not judged here, so "-jx" splits well as "--jobs=x"; a value
  // given to a flag, as in "--json=yes" or "--help=1", is an error, and the latter does not count
  // as a request for help.
  const std::vector<Split> cases = {
      {{"scan", "in"}, {}, {"in"}, false, false},
      {{"scan", "--min-size", "5", "in"}, {"--min-size=5"}, {"in"}, false, false},
      {{"scan", "in", "--min-size=7", "--json"}, {"--min-size=7", "--json"}, {"in"}, false, false},
      {{"scan", "--min-size=", "in"}, {"--min-size="}, {"in"}, false, false},
      {{"scan", "--min-size", "--json"}, {"--min-size=--json"}, {}, false, false},
      {{"scan", "-", "--", "--json", "-h"}, {}, {"-", "--json", "-h"}, false, false},
      {{"scan", "--min-size"}, {}, {}, false, true},
      {{"scan", "--json=yes", "in"}, {}, {"in"}, false, true},
      {{"scan", "--jsn", "in"}, {}, {"in"}, false, true},
      {{"scan", "-k", "in"}, {}, {"in"}, false, true},
      {{"scan", "-j", "4", "in"}, {"--jobs=4"}, {"in"}, false, false},
      {{"scan", "-j"}, {}, {}, false, true},
      {{"scan", "-j4", "in"}, {"--jobs=4"}, {"in"}, false, false},
      {{"scan", "-jx", "in"}, {"--jobs=x"}, {"in"}, false, false},
      {{"scan", "-hx", "in"}, {}, {"in"}, false, true},
      {{"scan", "-kx", "in"}, {}, {"in"}, false, true},
      {{"scan", "in", "-h"}, {}, {"in"}, true, false},
      {{"scan", "--help=1"}, {}, {}, false, true},
      {{"extract", "--damaged", "in", "dir"}, {"--damaged"}, {"in", "dir"}, false, false},
      {{"extract", "--partial", "in", "dir"}, {}, {"in", "dir"}, false, true},
  };
  for (const Split& split : cases) {
    // FindCommand's result is dereferenced at once, so each row must begin with the name of an
    // existing command.
    const CommandWords words = SplitCommandWords(*FindCommand(split.args[0]), split.args);
    EXPECT_EQ(GivenOptions(words), split.options) << ::testing::PrintToString(split.args);
    EXPECT_EQ(std::vector<std::string>(words.operands.begin(), words.operands.end()),
              split.operands)
        << ::testing::PrintToString(split.args);
    EXPECT_EQ(words.help, split.help) << ::testing::PrintToString(split.args);
    // Only the presence of an error is compared; its wording is left to the tests that run whole
    // commands.
    EXPECT_EQ(words.error.has_value(), split.malformed) << ::testing::PrintToString(split.args);
  }
}

}  // namespace
}  // namespace vellox::cli
