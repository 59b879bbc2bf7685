// Message boxes on the command line, in the user's language.
#pragma once

#include <cstdio>

#include "convert/message_owner.h"
#include "res/message_catalog.h"

namespace vellox::cli {

// Each message box becomes one line on `err`: "CAPTION: TEXT", or TEXT alone without a
// caption. The dialog's texts are told in `language`; any other text (a path, zlib's own
// message) is printed as it is.
class MessagePrinter final : public MessageOwner {
 public:
  MessagePrinter(std::FILE* err, Language language) : err_(err), language_(language) {}
  void ShowMessage(const char* text, const char* caption, MessageStyle) override;
  // Prints one line from the command line's own parts.
  void PrintLine(const std::string& caption, const std::string& text);
  Language language() const { return language_; }

 private:
  std::string InLanguage(const char* dialogText) const;

  std::FILE* err_;
  Language language_;
};

}  // namespace vellox::cli
