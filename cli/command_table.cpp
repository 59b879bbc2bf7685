/*
 * Describes every command once, as constant data, and derives the lookups, the spelling
 * suggestion, the usage lines and the help texts from that. A command line is served by finding
 * the entry for its first word, matching its other words against the entry's options and calling
 * the entry's run function. An entry added to the table therefore appears in the help and in the
 * suggestions without further code. The tables never change and last as long as the program, so
 * pointers to their entries stay valid.
 */
#include "cli/command_table.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace vellox::cli {
namespace {

// The parts are short name, long name, name of the value and help text. Line breaks in the text
// are set by hand and OptionLines indents what follows them, so a text has no blanks after a break
// and no newline at its end.
constexpr OptionUsage kQuietOption{"-q", "--quiet", "",
                                   "print nothing when the run completes; failures are\n"
                                   "still printed"};

constexpr OptionUsage kExpandOptions[] = {
    kQuietOption,
    {"", "--partial", "",
     "keep the bytes decoded before the stream failed; the run\n"
     "still exits 1 and says how many it kept"},
    {"", "--raw", "", "OFFSET starts raw deflate data (scan --raw's format=deflate)"},
};
// --jobs differs here from the option of the same name in scan and extract: it has no short form
// and defaults to 1 instead of the number of CPUs.
constexpr OptionUsage kCompressOptions[] = {
    kQuietOption,
    {"", "--level", "L", "zlib's level L, 0 (stored) to 9 (smallest); default 6"},
    {"", "--jobs", "N",
     "deflate on N threads (0: every CPU this process may use;\n"
     "at most 128) in blocks of 128 KiB; default 1"},
};

// This option and the next two are shared by scan and extract, so that both select streams by the
// same rules and describe them in the same words.
constexpr OptionUsage kMinSizeOption{"", "--min-size", "N",
                                     "leave out streams that decompress to fewer than N bytes\n"
                                     "(default 1; 0 also lists the streams of empty data)"};

// expand and replace have entries of their own for --raw, because there it says what the given
// OFFSET points at and does not widen a search.
constexpr OptionUsage kRawOption{"", "--raw", "",
                                 "also look for raw deflate streams (no header, no\n"
                                 "checksum) at every offset, listed with format=deflate"};
constexpr OptionUsage kRawMinOption{"", "--raw-min", "N",
                                    "list a raw stream only when N of its bytes (default\n"
                                    "2048, at least 1) come from Huffman blocks; lower N\n"
                                    "lists chance decodes of other bytes (see the manual)"};

// The help lists options in the order of the array.
constexpr OptionUsage kScanOptions[] = {
    kMinSizeOption,
    kRawOption,
    kRawMinOption,
    {"", "--damaged", "",
     "also list streams that decode some bytes and then fail,\n"
     "each line ending in \" damaged: \" and the message"},
    {"", "--json", "",
     "print JSON lines: offset, format, compressed, decompressed,\n"
     "level, window, data, name, damaged (null, or the message)"},
    {"", "--recipe", "",
     "add the zlib settings that give each complete stream back\n"
     "byte for byte: recipe=LEVEL/MEMLEVEL/WINDOWBITS/STRATEGY\n"
     "(recipe=6/8/15/default), or recipe=none (always for gzip and\n"
     "zip); JSON key \"recipe\".\n"
     "It costs a recompression of each stream"},
    {"-j", "--jobs", "N",
     "scan with N threads at once (default: the number of CPUs);\n"
     "the listing is the same for every N"},
};

constexpr OptionUsage kExtractOptions[] = {
    kMinSizeOption,
    kRawOption,
    kRawMinOption,
    {"", "--force", "", "replace files that exist"},
    {"", "--damaged", "",
     "also write the decoded part of each damaged stream, to\n"
     "DIR/OFFSET.partial"},
    {"-j", "--jobs", "N",
     "scan with N threads at once (default: the number of CPUs);\n"
     "the files written are the same for every N"},
};

// --in-place does away with the last operand, which is why the command's operands show OUTPUT in
// brackets.
constexpr OptionUsage kReplaceOptions[] = {
    {"", "--dry-run", "", "do everything but write; print what would be done"},
    {"", "--raw", "",
     "OFFSET starts raw deflate data (scan --raw's format=deflate);\n"
     "the slot is the data's own extent"},
    {"", "--in-place", "",
     "no OUTPUT: write a new file beside INPUT and move it over\n"
     "INPUT; if anything fails, INPUT is as it was"},
};

// Ends the help of the program and of every command. The statuses named here have to agree with
// kExitCompleted, kExitFailed and kExitUsage, and the size limits with what the commands do.
constexpr std::string_view kSizeAndStatus =
    "Files of 4 GiB or more are refused by expand, compress and replace; scan and\n"
    "extract take any size that can be mapped. Exit status: 0 done, 1 failed (the\n"
    "message says why), 2 usage error. Messages are in English, or in Japanese when\n"
    "the locale is (the first of LC_ALL, LC_MESSAGES and LANG that is set starts with\n"
    "\"ja\"; on Windows, the user's UI language).\n";

// Each entry holds the name, operands, summary, options, details and run function. The order is
// that of the usage line and the program's help, and it also settles ties in ClosestCommand. The
// details are plain text that nothing checks against the code, so a change in a command's
// behaviour or output has to be made here too.
constexpr CommandUsage kCommands[] = {
    {"expand", "INPUT OUTPUT OFFSET",
     "inflate the zlib stream that starts at OFFSET of INPUT into OUTPUT", kExpandOptions,
     "OFFSET is 1 to 16 hexadecimal digits, either case, with or without 0x: 7EDB,\n"
     "0x7EDB and 00007EDB are the same. At a gzip member's header or a zip entry's local\n"
     "header (as scan lists them) the member's or entry's data are written; a stored\n"
     "zip entry is refused. Bytes after the stream are ignored. A failed run leaves no\n"
     "OUTPUT, unless --partial keeps what was decoded.\n"
     "\n"
     "INPUT - reads standard input, whole, into memory; OUTPUT - writes standard output,\n"
     "and a failed run then exits 1 after the bytes already written.\n",
     RunExpandCommand},
    {"compress", "INPUT OUTPUT", "deflate all of INPUT into one zlib stream in OUTPUT",
     kCompressOptions,
     "With no option the stream is the dialog's Compress: zlib's level 6, on one\n"
     "thread. With --jobs N (N other than 1) the input is cut into blocks, each\n"
     "deflated with the 32 KiB before it as dictionary, and joined into one zlib\n"
     "stream: the same bytes for every such N, a little larger than the one-thread\n"
     "stream. A failed run leaves no OUTPUT.\n"
     "\n"
     "INPUT - reads standard input, whole, into memory; OUTPUT - writes standard output,\n"
     "and a failed run then exits 1 after the bytes already written.\n",
     RunCompressCommand},
    {"scan", "INPUT...", "list the zlib streams, gzip members and zip entries in each INPUT",
     kScanOptions,
     "scan prints one line a stream, in file order:\n"
     "  OFFSET format=zlib compressed=N decompressed=N level=L window=W\n"
     "  OFFSET format=gzip compressed=N decompressed=N [name=\"NAME\"]\n"
     "  OFFSET format=zip compressed=N decompressed=N data=OFFSET name=\"NAME\"\n"
     "OFFSET is the stream's first byte, for zlib what expand takes; compressed counts\n"
     "from there to the end of the trailer; level is the zlib header's hint (0 fastest,\n"
     "1 fast, 2 default, 3 maximum); window is in bytes; data is where a zip entry's\n"
     "deflate data start. A stream is listed only when it inflates to its end with\n"
     "correct checksums and sizes. With more than one INPUT each line starts with the\n"
     "file's name and a colon (JSON lines carry a file key), and a file that cannot be\n"
     "scanned does not stop the others. On a terminal the run shows how far it has got\n"
     "and ends with a summary line. OFFSET has eight digits below 4 GiB and sixteen\n"
     "from there.\n",
     RunScanCommand},
    {"extract", "INPUT DIR", "write the data of each stream that scan lists to DIR/OFFSET.bin",
     kExtractOptions,
     "extract creates DIR (and the folders above it) at the first stream found and\n"
     "prints the path of each file written. A file that exists already is kept,\n"
     "reported and skipped (exit status 1); the other streams are still written. Last,\n"
     "DIR/manifest.json names the input (size, SHA-256) and each file written with its\n"
     "stream's slot and SHA-256; a kept file is not in it. On a terminal the run shows\n"
     "how far it has got and ends with a summary line.\n",
     RunExtractCommand},
    {"replace", "INPUT OFFSET DATA [OUTPUT]",
     "put DATA back into the stream at OFFSET of INPUT, in its own slot", kReplaceOptions,
     "OUTPUT is INPUT with the stream at OFFSET (as expand takes it) replaced by a\n"
     "stream of DATA of exactly the same length, so no byte outside the stream changes\n"
     "but the container's records of it. At a gzip member's header the slot is its\n"
     "deflate data, and the trailer's CRC-32 and ISIZE are written; at a zip entry's\n"
     "local header the slot is its deflate data, and the CRC-32 and size are written\n"
     "in the local header, the data descriptor, the central directory and their zip64\n"
     "fields (a stored entry is refused); with --raw, raw deflate data. Tried until\n"
     "one fits: the zlib settings that made the stream (unchanged DATA then gives an\n"
     "identical file), other zlib settings from the usual to the strongest, at the\n"
     "stream's own window, then zopfli where the window is 32 KiB (zopfli's own).\n"
     "Level 9 streams and small windows take edits less often than level 6 text. A\n"
     "shorter stream is padded with empty deflate blocks. One line on stderr names\n"
     "what fitted and the padding; when nothing fits, the message says how many bytes\n"
     "the closest attempt was over, with what, and nothing is written. OUTPUT may not\n"
     "name INPUT. When INPUT is a well-formed PNG image (its signature at the start,\n"
     "every chunk whole with a true CRC, IHDR to IEND) and one chunk's data hold the\n"
     "stream, that chunk's CRC is written for the new stream, and the line says so.\n",
     RunReplaceCommand},
};

// DispatchCommandLine answers each of these when it is the only word. An option added here needs a
// branch there as well, ahead of the check that reads the word after it.
constexpr OptionUsage kProgramOptions[] = {
    kHelpOption,
    {"", "--version", "", "print the version of vellox and of the zlib it runs"},
};

// The pieces one after the other (a string built by appending, which gcc 12's -Wrestrict
// does not misread as operator+ on a literal).
std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// The help's column of options: "  -q, --quiet", "      --min-size N".
std::string OptionColumn(const OptionUsage& option) {
  std::string column = "  ";
  // Four blanks take the place of a short name such as "-q, ", so that the long names start in the
  // same column either way.
  column += option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
  column += option.longName;
  if (!option.valueName.empty()) column += Concat({" ", option.valueName});
  return column;
}

// Options in two columns, their texts lined up after the longest name.
std::string OptionLines(std::span<const OptionUsage* const> options) {
  // The first pass finds the widest column, the second prints. With "  -q, --quiet" (13
  // characters), "      --jobs N" (14) and "      --level L" (15), the width is 15 and every text
  // starts after 17 characters, two of them the gap.
  std::size_t width = 0;
  for (const OptionUsage* option : options) width = std::max(width, OptionColumn(*option).size());
  std::string lines;
  for (const OptionUsage* option : options) {
    std::string column = OptionColumn(*option);
    // Only ever pads, since no column is wider than `width`.
    column.resize(width + 2, ' ');
    lines += column;
    for (const char c : option->text) {
      lines += c;
      // Indents the next line of the same text so that it stands under the first one.
      if (c == '\n') lines += std::string(width + 2, ' ');
    }
    lines += '\n';
  }
  return lines;
}

// Edits that turn `a` into `b`: insertions, deletions, substitutions and exchanges of
// two neighbours.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits from the first i characters of `a` to the first j of `b`. The
  // extra row and column stand for the empty beginnings, whose distance is the other one's length.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      // The three ways to get here: drop a character of `a`, add one of `b`, or go on from both,
      // which is free when the characters are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
      // Two neighbours in the wrong order count as one edit. For "sacn" and "scan", i = 3 and j =
      // 3 find "ac" against "ca" and take d[1][1] + 1 = 1; the final n adds nothing, so the
      // distance is 1, where substitutions alone would make it 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::span<const CommandUsage> Commands() { return kCommands; }

std::span<const OptionUsage> ProgramOptions() { return kProgramOptions; }

const CommandUsage* FindCommand(std::string_view name) {
  // The whole name has to match, in the same case: "Scan" is not found, though ClosestCommand then
  // offers "scan", one edit away.
  const auto found =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const CommandUsage& command) { return command.name == name; });
  return found == std::end(kCommands) ? nullptr : &*found;
}

const CommandUsage* ClosestCommand(std::string_view word) {
  constexpr std::size_t kMostEdits = 2;
  const CommandUsage* closest = nullptr;
  // Starting one above the limit lets only distances of 0 to 2 through. As a later command has to
  // be strictly closer, the earlier one wins a tie: "expact" is two edits from both "expand" and
  // "extract", and the result is "expand". When nothing is close enough, the result is null.
  std::size_t closestEdits = kMostEdits + 1;
  for (const CommandUsage& command : kCommands) {
    const std::size_t edits = EditDistance(word, command.name);
    // A word of two letters is two edits from any other: only longer ones are close.
    if (edits < closestEdits && edits < word.size()) {
      closest = &command;
      closestEdits = edits;
    }
  }
  return closest;
}

std::string UsageLine(const CommandUsage& command) {
  // Both the opening line of a command's help and what DispatchCommandLine prints after a usage
  // error.
  return Concat({"usage: vellox ", command.name, " [OPTIONS] ", command.operands, "\n"});
}

std::string CommandHelp(const CommandUsage& command) {
  std::vector<const OptionUsage*> options;
  for (const OptionUsage& option : command.options) options.push_back(&option);
  // The help option is in no command's own list; it joins them here, before the layout, so that it
  // is counted in the column width.
  options.push_back(&kHelpOption);
  // Nothing separates the details from kSizeAndStatus, so the details have to end in a newline.
  return Concat({UsageLine(command), command.summary, "\n\noptions:\n", OptionLines(options), "\n",
                 command.details, kSizeAndStatus});
}

std::string ProgramHelp() {
  std::string help = "usage: vellox COMMAND [OPTIONS] OPERANDS...\n\ncommands:\n";
  for (const CommandUsage& command : kCommands) {
    help += Concat({"  vellox ", command.name, " ", command.operands, "\n"});
    help += Concat({"      ", command.summary, "\n"});
  }
  std::vector<const OptionUsage*> options;
  // The help option is already in this table and must not be added again, unlike in CommandHelp.
  for (const OptionUsage& option : kProgramOptions) options.push_back(&option);
  help += "\noptions:\n" + OptionLines(options);
  help +=
      "\n\"vellox help COMMAND\" or \"vellox COMMAND --help\" prints the options of one command.\n";
  return help + std::string(kSizeAndStatus);
}

const OptionUsage* FindOption(const CommandUsage& command, std::string_view word) {
  // Tested before the command's own list, so every command knows the help option without naming
  // it.
  if (word == kHelpOption.shortName || word == kHelpOption.longName) return &kHelpOption;
  for (const OptionUsage& option : command.options) {
    // Words are compared whole, so "--raw-min" is not mistaken for "--raw", and a value joined to
    // its option, as in "-j4" or "--min-size=10", matches nothing here. The short name counts only
    // where there is one; otherwise an empty word would match the first option without it.
    if (word == option.longName || (!option.shortName.empty() && word == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace vellox::cli
