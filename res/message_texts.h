// The texts of every message, from the one table in message_table.inc.
//
// The dialog's texts below are defined in message_texts.cpp, the only file compiled with
// the Shift_JIS execution character set in the Windows build, so the ANSI functions
// receive code page 932 while the rest of the code keeps the default one. The command
// line takes both languages, in UTF-8, from message_catalog.h.
#pragma once

namespace vellox {

// One name for each row of the table, in its order.
enum class MessageId : unsigned char {
#define VELLOX_DIALOG_MESSAGE(id, name, japanese, english) id,
#define VELLOX_CLI_MESSAGE(id, japanese, english) id,
#include "res/message_table.inc"
#undef VELLOX_DIALOG_MESSAGE
#undef VELLOX_CLI_MESSAGE
};

namespace texts {

#define VELLOX_DIALOG_MESSAGE(id, name, japanese, english) extern const char name[];
#define VELLOX_CLI_MESSAGE(id, japanese, english)
#include "res/message_table.inc"
#undef VELLOX_DIALOG_MESSAGE
#undef VELLOX_CLI_MESSAGE

}  // namespace texts
}  // namespace vellox
