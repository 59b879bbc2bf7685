// UTF-8 source; the Windows build compiles this file with -fexec-charset=CP932.
#include "res/message_texts.h"

namespace vellox::texts {

#define VELLOX_DIALOG_MESSAGE(id, name, japanese, english) const char name[] = japanese;
#define VELLOX_CLI_MESSAGE(id, japanese, english)
#include "res/message_table.inc"
#undef VELLOX_DIALOG_MESSAGE
#undef VELLOX_CLI_MESSAGE

}  // namespace vellox::texts
