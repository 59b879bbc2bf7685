// The command line's texts: every row of message_table.inc in both languages, in UTF-8
// on every platform.
#pragma once

#include <string>
#include <vector>

#include "res/message_texts.h"

namespace vellox {

enum class Language { English, Japanese };

struct CatalogEntry {
  MessageId id;
  const char* japanese;
  const char* english;
  // The dialog's text of this row (Shift_JIS in the Windows build), or null for a text
  // of the command line alone.
  const char* dialogText;
};

// Every row, in the table's order.
const std::vector<CatalogEntry>& MessageCatalog();

// The text of `id` in `language`, with each {N} replaced by the Nth of `values`.
std::string CatalogText(MessageId id, Language language,
                        const std::vector<std::string>& values = {});

}  // namespace vellox
