// UTF-8 source, compiled as it is in every build: the command line prints UTF-8.
#include "res/message_catalog.h"

#include <cstddef>

namespace vellox {

// Expands the rows of message_table.inc into one table, built on the first call, and fills a
// text's placeholders from it; the id serves as the index, which holds because MessageId expands
// the same rows in the same order.
const std::vector<CatalogEntry>& MessageCatalog() {
  static const std::vector<CatalogEntry> catalog = {
#define VELLOX_DIALOG_MESSAGE(id, name, japanese, english) \
  {MessageId::id, japanese, english, texts::name},
#define VELLOX_CLI_MESSAGE(id, japanese, english) {MessageId::id, japanese, english, nullptr},
#include "res/message_table.inc"
#undef VELLOX_DIALOG_MESSAGE
#undef VELLOX_CLI_MESSAGE
  };
  return catalog;
}

std::string CatalogText(MessageId id, Language language, const std::vector<std::string>& values) {
  const CatalogEntry& entry = MessageCatalog()[static_cast<std::size_t>(id)];
  const std::string pattern = language == Language::Japanese ? entry.japanese : entry.english;
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Just one digit from 1 to 9 counts, so {0} and {10} stay plain text.
    const bool placeholder = pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' &&
                             pattern[i + 1] <= '9' && pattern[i + 2] == '}';
    const std::size_t index = placeholder ? static_cast<std::size_t>(pattern[i + 1] - '1') : 0;
    // With two values, {3} gives index 2 and is copied as written.
    if (placeholder && index < values.size()) {
      text += values[index];
      // With the loop's own step this passes all of {N}; the inserted value is not searched for
      // placeholders.
      i += 2;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace vellox
