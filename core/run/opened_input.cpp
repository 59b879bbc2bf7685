/*
 * Takes a run's input through Open and then Map, which dereferences the file that Open stored, so
 * Open must have returned Ready first.
 */
#include "core/run/opened_input.h"

#include "core/run/outcome_messages.h"

namespace vellox {

InputStep OpenedInput::Open() {
  FileResult<InputFile> file = files_.OpenInput(path_);
  if (!file) {
    const NoticeDetails details{.fileError = file.Error()};
    // Only CannotOpen is told as OpenFailed; any other failure of OpenInput counts as a failed
    // read.
    if (file.Error().failure != FileFailure::CannotOpen) {
      ShowNotice(Notice::ReadFailed, path_, owner_, details);
      return InputStep::ReadFailed;
    }
    ShowNotice(Notice::OpenFailed, path_, owner_, details);
    return InputStep::OpenFailed;
  }
  file_ = file.Take();
  // A size of exactly kFourGiB is already refused.
  if (sizes_ == InputSizes::BelowFourGiB && file_->Size() >= kFourGiB) {
    ShowNotice(Notice::TooLarge, path_, owner_);
    return InputStep::TooLarge;
  }
  return InputStep::Ready;
}

InputStep OpenedInput::Map() {
  FileResult<InputView> view = file_->MapWhole();
  if (!view) {
    ShowNotice(Notice::ReadFailed, path_, owner_,
               {.fileError = view.Error(), .inputSize = file_->Size()});
    return InputStep::ReadFailed;
  }
  view_ = view.Take();
  return InputStep::Ready;
}

}  // namespace vellox
