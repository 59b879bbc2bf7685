// The texts of every message box, defined in message_texts.cpp. Only that file is
// compiled with the Shift_JIS execution character set in the Windows build, so the ANSI
// functions receive code page 932 while the rest of the code keeps the default one.
#pragma once

namespace vellox::texts {

extern const char kCaptionOpenFailed[];
extern const char kCaptionTooLarge[];
extern const char kCaptionReadFailed[];
extern const char kCaptionBadHeader[];
extern const char kCaptionError[];
extern const char kTextBadOffset[];
extern const char kTextCompleted[];
extern const char kCaptionCompleted[];
extern const char kCaptionCreateFailed[];
extern const char kCaptionWriteFailed[];
extern const char kCaptionZlib[];
extern const char kTextUnknownError[];
// Extraction of every stream from the command line.
extern const char kCaptionFolderFailed[];
extern const char kCaptionAlreadyExists[];
// Putting a stream back (replace).
extern const char kCaptionDoesNotFit[];

}  // namespace vellox::texts
