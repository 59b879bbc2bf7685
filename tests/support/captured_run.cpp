/*
 * Runs the command line inside the test process and helps to check what it printed. RunCaptured
 * feeds the input through one temporary file and collects the two output streams in others, which
 * are read back once the command has returned. The remaining functions work on such text: one
 * finds ASCII words that a translated message should not hold, the other cuts the usage line off
 * an error.
 */
#include "tests/support/captured_run.h"

#include <algorithm>
#include <regex>

#include "cli/command_line.h"

namespace vellox::testing {

std::string ContentsAndClose(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // The result stays an int until it is compared, so that a byte of 0xFF is not taken for EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

CapturedRun RunCaptured(const std::vector<const char*>& args, const std::string& input,
                        Language language) {
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // Without this the command would start reading at the end of what was just written.
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = cli::DispatchCommandLine(args, out, err, in, language);
  std::fclose(in);
  return {status, ContentsAndClose(out), ContentsAndClose(err)};
}

namespace {

// The bytes of a multi-byte UTF-8 character fall outside these ranges, so Japanese text ends a
// word.
bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '/';
}

bool MayStand(const std::string& word, const std::vector<std::string>& allowed) {
  // At least one decimal digit is required: "0x1F" and "-9" pass, but "face" does not.
  static const std::regex kNumber("-*(0x)?[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*");
  static const std::regex kSettings("[0-9]+/[0-9]+/[0-9]+/[a-z]+");
  static const std::regex kNoLetter("[^A-Za-z]*");
  for (const char* name : {"vellox", "zlib", "zopfli"}) {
    if (word == name) return true;
  }
  return std::find(allowed.begin(), allowed.end(), word) != allowed.end() ||
         std::regex_match(word, kNumber) || std::regex_match(word, kSettings) ||
         std::regex_match(word, kNoLetter);
}

}  // namespace

std::vector<std::string> StrayAsciiWords(std::string text,
                                         const std::vector<std::string>& allowed) {
  // An allowed text that a word would not hold whole (a Windows path, with its ':' and
  // '\\') goes first; the longest first, so that a path keeps its folder.
  std::vector<std::string> longestFirst = allowed;
  std::sort(longestFirst.begin(), longestFirst.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& name : longestFirst) {
    // Plain words are left to the whole-word comparison in MayStand; cutting out "out" here would
    // turn "output" into "put". An empty entry is skipped too, as find would match it at the same
    // place forever.
    if (std::all_of(name.begin(), name.end(), IsWordCharacter)) continue;
    // Built anew: gcc 12's -Wrestrict misreads an in-place replace.
    std::string rest;
    std::size_t from = 0;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
      // The space keeps the text on either side from joining into one word.
      rest.append(text, from, at - from).append(1, ' ');
      from = at + name.size();
    }
    text = rest.append(text, from, std::string::npos);
  }
  std::vector<std::string> stray;
  std::string word;
  // The extra step at i == text.size() ends a word that reaches the end of the text.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && IsWordCharacter(text[i])) {
      word += text[i];
      continue;
    }
    // A word at the end of a sentence keeps no full stop.
    while (word.ends_with('.')) word.pop_back();
    if (!word.empty() && !MayStand(word, allowed)) stray.push_back(word);
    word.clear();
  }
  return stray;
}

std::string BeforeUsageLine(const std::string& err) {
  const std::size_t usage = err.find("usage: vellox");
  // The -1 drops the newline before the usage line: for "bad\nusage: vellox" the position is 4 and
  // "bad" is returned. With no usage line, or nothing before it, the result is empty.
  return err.substr(0, usage == std::string::npos || usage == 0 ? 0 : usage - 1);
}

}  // namespace vellox::testing
