// UTF-8 source; the Windows build compiles this file with -fexec-charset=CP932.
#include "res/message_texts.h"

namespace vellox::texts {

const char kCaptionOpenFailed[] = "ファイルが開けない";
const char kCaptionTooLarge[] = "ファイルサイズが大き過ぎる";
const char kCaptionReadFailed[] = "ファイルが読み込めない";
const char kCaptionBadHeader[] = "zlib : Incorrect header";
const char kCaptionError[] = "エラー";
const char kTextBadOffset[] = "オフセット値が不正";
const char kTextCompleted[] = "完了しました";
const char kCaptionCompleted[] = "";
const char kCaptionCreateFailed[] = "ファイルが作成できない";
const char kCaptionWriteFailed[] = "ファイルに書き込めない";
const char kCaptionZlib[] = "zlib";
const char kTextUnknownError[] = "不明なエラー";
const char kCaptionFolderFailed[] = "フォルダが作成できない";
const char kCaptionAlreadyExists[] = "ファイルが既に存在する";
const char kCaptionDoesNotFit[] = "does not fit";

}  // namespace vellox::texts
