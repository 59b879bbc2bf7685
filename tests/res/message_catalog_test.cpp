// The message table in both languages, the user's language, and the OFFSET argument.
#include "res/message_catalog.h"

#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cli/command_words.h"
#include "cli/console.h"
#include "tests/support/captured_run.h"
#include "tests/support/dialog_text.h"

namespace vellox {
namespace {

// The {N} placeholders that `text` holds.
std::multiset<std::string> Placeholders(std::string_view text) {
  // A multiset counts a placeholder used twice but ignores order, as the two languages may place
  // the same values differently.
  std::multiset<std::string> found;
  for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
    // The length takes in both braces. In "kept {1} bytes", the braces are at 5 and 7, and 7 - 5 +
    // 1 gives the three characters "{1}".
    found.insert(std::string(text.substr(at, text.find('}', at) - at + 1)));
  }
  return found;
}

bool IsPlainAscii(std::string_view text) {
  for (const char c : text) {
    // Bytes from 0x80 up fail in either case: as signed char they are negative and below 0x20, as
    // unsigned they are above 0x7E. Control characters fail too, while an empty text passes, as
    // NoCaption needs.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

TEST(MessageCatalogTest, EveryMessageExistsInBothLanguages) {
  for (const CatalogEntry& entry : MessageCatalog()) {
    SCOPED_TRACE(static_cast<int>(entry.id));
    // These two have to be ASSERTs: building a string_view from a null pointer is undefined, so
    // the test must stop here.
    ASSERT_NE(entry.japanese, nullptr);
    ASSERT_NE(entry.english, nullptr);
    const std::string_view japanese = entry.japanese;
    const std::string_view english = entry.english;
    // Only the completion notice's caption is empty, and empty in both.
    EXPECT_EQ(japanese.empty(), entry.id == MessageId::NoCaption);
    EXPECT_EQ(english.empty(), entry.id == MessageId::NoCaption);
    EXPECT_TRUE(IsPlainAscii(english)) << english;
    EXPECT_EQ(Placeholders(japanese), Placeholders(english)) << japanese << " / " << english;
  }
}

TEST(MessageCatalogTest, TheCommandLinesJapaneseHoldsNoEnglishWord) {
  for (const CatalogEntry& entry : MessageCatalog()) {
    // The dialog's own texts are as the dialog has them, "zlib : Incorrect header" too.
    if (entry.dialogText != nullptr) continue;
    // The formats' own names stay as they are, as zlib's does.
    EXPECT_EQ(testing::StrayAsciiWords(
                  entry.japanese, {"0x", "CRC-32", "ISIZE", "gzip", "zip", "zip64", "deflate"}),
              std::vector<std::string>{})
        << entry.japanese;
  }
}

TEST(MessageCatalogTest, RowsAreInTheOrderOfTheirNames) {
  const std::vector<CatalogEntry>& catalog = MessageCatalog();
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    // Each id equals its row's index, so a new message needs its row at the same place as its
    // enumerator, and no id can occur twice.
    EXPECT_EQ(static_cast<std::size_t>(catalog[i].id), i);
  }
}

TEST(MessageCatalogTest, JapaneseIsExactlyTheDialogsText) {
  // Counts the rows compared, so that the test cannot pass merely because no row has a dialog
  // text.
  std::size_t dialogRows = 0;
  for (const CatalogEntry& entry : MessageCatalog()) {
    if (entry.dialogText == nullptr) continue;
    ++dialogRows;
    EXPECT_EQ(testing::DialogTextAsUtf8(entry.dialogText), entry.japanese);
  }
  // These two literals check the conversion to UTF-8 against known texts, independently of the
  // catalog's Japanese column.
  EXPECT_EQ(testing::DialogTextAsUtf8(texts::kCaptionOpenFailed), "ファイルが開けない");
  EXPECT_EQ(testing::DialogTextAsUtf8(texts::kTextUnknownError), "不明なエラー");
  EXPECT_GT(dialogRows, 0u);
}

TEST(MessageCatalogTest, PlaceholdersAreFilledInEitherLanguage) {
  EXPECT_EQ(CatalogText(MessageId::OffsetPastEnd, Language::English, {"7EDB", "game.dat", "100"}),
            "offset 0x7EDB is past the end of game.dat (100 bytes)");
  EXPECT_EQ(CatalogText(MessageId::OffsetPastEnd, Language::Japanese, {"7EDB", "game.dat", "100"}),
            "オフセット 0x7EDB が game.dat の終わりを越えている (100 バイト)");
  // Values are numbered from 1 in the order of the arguments, not of the sentence: the Japanese
  // text puts the second value, the file name, first.
  EXPECT_EQ(CatalogText(MessageId::PartialKept, Language::Japanese, {"12", "out.bin"}),
            "out.bin に 12 バイトを残した");
  // A value that looks like a placeholder is not filled again.
  EXPECT_EQ(CatalogText(MessageId::PartialKept, Language::English, {"{2}", "x"}),
            "kept {2} bytes in x");
  EXPECT_EQ(CatalogText(MessageId::OpenFailed, Language::English), "cannot open the file");
}

// One setting of the three locale variables, in the order they are consulted. A null pointer
// stands for a variable that is not set.
struct LocaleCase {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  Language language;
};

TEST(UserLanguageTest, TheFirstLocaleSetDecides) {
  // The first variable that is neither null nor empty settles the language alone. "C" in the first
  // place therefore gives English although both later ones name Japanese.
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, Language::English},
      {nullptr, nullptr, "ja_JP.UTF-8", Language::Japanese},
      {nullptr, "ja_JP.eucJP", "en_US.UTF-8", Language::Japanese},
      {"ja", "en_US.UTF-8", "en_US.UTF-8", Language::Japanese},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", Language::English},
      {"en_US.UTF-8", nullptr, "ja_JP.UTF-8", Language::English},
      // An empty variable counts as unset.
      {"", "", "ja_JP.UTF-8", Language::Japanese},
      {"", "", "", Language::English},
      // Japanese is the language code, not a country or a codeset.
      {nullptr, nullptr, "en_JP.UTF-8", Language::English},
      {nullptr, nullptr, "C.SJIS", Language::English},
  };
  for (const LocaleCase& c : cases) {
    // Null pointers are replaced before printing because a null char pointer must not be streamed.
    // An empty variable prints as nothing, which tells it from "unset".
    EXPECT_EQ(cli::LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.language)
        << (c.lcAll ? c.lcAll : "unset") << " " << (c.lcMessages ? c.lcMessages : "unset") << " "
        << (c.lang ? c.lang : "unset");
  }
}

TEST(OffsetArgumentTest, HexadecimalWithOrWithoutPrefix) {
  // Up to 16 digits are accepted, the full range of 64 bits, and the prefix is not counted among
  // them. "100000000" is 2^32, one past what eight digits can hold.
  const std::pair<const char*, std::uint64_t> accepted[] = {
      {"00007EDB", 0x7EDB},
      {"00007edb", 0x7EDB},
      {"7EDB", 0x7EDB},
      {"7edb", 0x7EDB},
      {"0x7EDB", 0x7EDB},
      {"0X7eDb", 0x7EDB},
      {"0", 0},
      {"0x0", 0},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"100000000", 0x100000000},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFF},
      {"0x0123456789abcdef", 0x0123456789ABCDEF},
      {"0000000000007EDB", 0x7EDB},
  };
  for (const auto& [text, value] : accepted) {
    EXPECT_EQ(cli::ParseOffsetArgument(text), value) << text;
  }
}

TEST(OffsetArgumentTest, EverythingElseIsRefused) {
  // The limit is on digits, not on the value: seventeen zeros are refused although they mean 0,
  // while the sixteen digits of "0000000000007EDB" pass above. "10000000000000000" is 2^64, which
  // no longer fits.
  const char* refused[] = {
      "",
      "0x",
      "0X",
      "x7EDB",
      "0x0x7EDB",
      " 7EDB",
      "7EDB ",
      "+7EDB",
      "-7EDB",
      "7EDG",
      "7E DB",
      "0o17",
      "7EDBh",
      "#7EDB",
      "00007EDB\n",
      "１２３",
      "00000000000000000",    // 17 digits
      "0x00000000000000000",  // 17 digits after the prefix
      "10000000000000000",
  };
  for (const char* text : refused) {
    // The quotes in the failure message make leading and trailing blanks, the newline and the
    // empty text visible.
    EXPECT_EQ(cli::ParseOffsetArgument(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vellox
