#include "tests/support/dialog_text.h"

namespace vellox::testing {

// Natively the dialog's texts are compiled as UTF-8 already.
std::string DialogTextAsUtf8(const char* dialogText) { return dialogText; }

}  // namespace vellox::testing
