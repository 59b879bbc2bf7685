#include "cli/message_printer.h"

namespace vellox::cli {

std::string MessagePrinter::InLanguage(const char* dialogText) const {
  const std::optional<MessageId> id = IdOfDialogText(dialogText);
  return id ? CatalogText(*id, language_) : std::string(dialogText);
}

void MessagePrinter::ShowMessage(const char* text, const char* caption, MessageStyle) {
  PrintLine(InLanguage(caption), InLanguage(text));
}

void MessagePrinter::PrintLine(const std::string& caption, const std::string& text) {
  if (!caption.empty()) std::fprintf(err_, "%s: ", caption.c_str());
  std::fprintf(err_, "%s\n", text.c_str());
}

}  // namespace vellox::cli
