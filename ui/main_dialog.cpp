#include "ui/main_dialog.h"

#include <shellapi.h>

#include <new>
#include <span>
#include <vector>

#include "app/window_placement.h"
#include "core/codec/conversion.h"
#include "core/files/exact_ansi.h"
#include "core/run/outcome_messages.h"
#include "res/resource_ids.h"
#include "ui/file_dialog.h"
#include "ui/output_name.h"
#include "ui/window_message_owner.h"
#include "ui/window_text.h"

namespace vellox::ui {
namespace {

constexpr char kInitialOffset[] = "00007EDB";
// GetDlgItemTextA reads at most size - 1 characters: three are enough to tell "some text".
constexpr int kFilledTestBytes = 4;
// A dropped name is read with at most 515 bytes and its NUL, leaving room for ".log".
constexpr UINT kDropNameBytes = 516;

}  // namespace

const app::MessageRow<MainDialog> MainDialog::kMessageMap[] = {
    {WM_INITDIALOG, app::kAlways, &MainDialog::OnInitDialog},
    {WM_DROPFILES, app::kAlways, &MainDialog::AcceptDrop},
    {WM_COMMAND, app::ControlId(IDC_BROWSE_INPUT), &MainDialog::BrowseInput},
    {WM_COMMAND, app::ControlId(IDC_BROWSE_OUTPUT), &MainDialog::BrowseOutput},
    {WM_COMMAND, app::NotificationCode(EN_UPDATE), &MainDialog::ApplyEnableRule},
    {WM_COMMAND, app::ControlId(IDOK), &MainDialog::ConvertWithFields},
    {WM_COMMAND, app::ControlId(IDC_COMPRESS), &MainDialog::ConvertWithFields},
    {WM_COMMAND, app::ControlId(IDCANCEL), &MainDialog::Exit},
};

MainDialog::MainDialog(app::AppModule& module) : module_(module), commands_{IDOK, IDC_COMPRESS} {}

HWND MainDialog::CreateMainWindow() { return Create(module_.ResourceInstance(), IDD_MAIN); }

bool MainDialog::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return app::RouteThroughMap<MainDialog>(kMessageMap, *this, message, wParam, lParam, result);
}

bool MainDialog::FilterMessage(MSG& message) {
  // Once the window is gone there is nothing left to filter for.
  return Window() != nullptr && IsDialogMessageA(Window(), &message);
}

bool MainDialog::HandleIdle() {
  commands_.ApplyPendingEnables();
  return false;
}

LRESULT MainDialog::OnInitDialog(WPARAM, LPARAM) {
  app::CenterOnWorkArea(Window());
  LoadIcons();

  app::MessageLoop* loop = module_.LoopForThread(GetCurrentThreadId());
  if (loop == nullptr) {
    // Without the loop's filter and idle pass the keyboard and the command buttons would not
    // work: a window that is destroyed here is no window to its creator.
    DestroyWindow(Window());
    return FALSE;
  }
  loop->AddFilter(*this);
  loop->AddIdle(*this);

  commands_.AddContainer(Window());
  SetDlgItemTextA(Window(), IDC_OFFSET, kInitialOffset);
  SetConversionCommandsEnabled(false);
  bothPathsFilled_ = false;
  // TRUE: the platform puts the focus on the first tab stop.
  return TRUE;
}

void MainDialog::LoadIcons() {
  const auto load = [this](int cx, int cy) {
    return static_cast<HICON>(LoadImageA(module_.ResourceInstance(), MAKEINTRESOURCEA(IDI_MAIN),
                                         IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
  };
  bigIcon_.reset(load(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
  SendMessageA(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  smallIcon_.reset(load(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)));
  SendMessageA(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
}

// Only the first name of a drop counts, wherever on the window it was dropped; folders are
// taken like files. A name that the code page cannot hold fills no field.
LRESULT MainDialog::AcceptDrop(WPARAM wParam, LPARAM) {
  const auto drop = reinterpret_cast<HDROP>(wParam);
  std::vector<char> name(kPathFieldBytes);
  bool refused = false;
  if (DragQueryFileA(drop, 0, name.data(), kDropNameBytes) != 0) {
    std::wstring wideName(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
    wideName.resize(DragQueryFileW(drop, 0, wideName.data(), static_cast<UINT>(wideName.size())));
    refused = !ansi::AnsiHoldsExactly(name.data(), wideName);
    if (!refused) {
      SetDlgItemTextA(Window(), IDC_INPUT_PATH, name.data());
      SetDlgItemTextA(Window(), IDC_OUTPUT_PATH, DeriveOutputName(name.data()).c_str());
    }
  }
  DragFinish(drop);
  if (refused) RefusePath(name.data(), Notice::OpenFailed);
  return 0;
}

// The chosen input replaces both fields; the output that it proposes replaces any output
// chosen before.
LRESULT MainDialog::BrowseInput(WPARAM, LPARAM) {
  if (const std::optional<std::string> chosen =
          ChooseUsableFile(BrowseTarget::Input, Notice::OpenFailed)) {
    SetWindowTextA(GetDlgItem(Window(), IDC_INPUT_PATH), chosen->c_str());
    SetWindowTextA(GetDlgItem(Window(), IDC_OUTPUT_PATH), DeriveOutputName(*chosen).c_str());
  }
  return 0;
}

LRESULT MainDialog::BrowseOutput(WPARAM, LPARAM) {
  if (const std::optional<std::string> chosen =
          ChooseUsableFile(BrowseTarget::Output, Notice::CreateFailed)) {
    SetWindowTextA(GetDlgItem(Window(), IDC_OUTPUT_PATH), chosen->c_str());
  }
  return 0;
}

std::optional<std::string> MainDialog::ChooseUsableFile(BrowseTarget target, Notice refusal) {
  const std::optional<ChosenFile> chosen = ChooseFile(Window(), target);
  if (!chosen) return std::nullopt;
  if (!chosen->exact) {
    RefusePath(chosen->path, refusal);
    return std::nullopt;
  }
  return chosen->path;
}

// EN_UPDATE follows every change of an edit's text, typed or set by the program, so the
// wanted state always matches the two path fields.
LRESULT MainDialog::ApplyEnableRule(WPARAM wParam, LPARAM) {
  const int notifying = LOWORD(wParam);
  if (notifying != IDC_INPUT_PATH && notifying != IDC_OUTPUT_PATH) return 0;
  const int other = notifying == IDC_INPUT_PATH ? IDC_OUTPUT_PATH : IDC_INPUT_PATH;

  if (bothPathsFilled_) {
    if (FieldHoldsText(notifying)) return 0;
    bothPathsFilled_ = false;
    SetConversionCommandsEnabled(false);
  } else {
    if (!FieldHoldsText(notifying) || !FieldHoldsText(other)) return 0;
    bothPathsFilled_ = true;
    SetConversionCommandsEnabled(true);
  }
  return 0;
}

// Expand (IDOK) or Compress (IDC_COMPRESS); runs whether or not the button is enabled, and
// every message of the run is a box owned by this window. A path field whose buffer cannot
// hold its text exactly is refused before any file is touched, with the message that
// opening (input) or creating (output) that file would fail with.
LRESULT MainDialog::ConvertWithFields(WPARAM wParam, LPARAM) {
  const PathField input = ReadPathField(IDC_INPUT_PATH);
  if (!input.exact) {
    RefusePath(input.text, Notice::OpenFailed);
    return 0;
  }
  const PathField output = ReadPathField(IDC_OUTPUT_PATH);
  if (!output.exact) {
    RefusePath(output.text, Notice::CreateFailed);
    return 0;
  }
  ConversionRequest request;
  request.mode = LOWORD(wParam) == IDOK ? ConvertMode::Expand : ConvertMode::Compress;
  request.inputPath = input.text;
  request.outputPath = output.text;
  if (request.mode == ConvertMode::Expand) {
    std::vector<char> offset(kOffsetFieldBytes);
    const UINT length =
        GetDlgItemTextA(Window(), IDC_OFFSET, offset.data(), static_cast<int>(offset.size()));
    request.offsetText.assign(offset.data(), length);
  }
  WindowMessageOwner owner(Window());
  vellox::RunConversion(request, owner);
  return 0;
}

LRESULT MainDialog::Exit(WPARAM, LPARAM) {
  DestroyWindow(Window());
  PostQuitMessage(2);
  return 0;
}

void MainDialog::SetConversionCommandsEnabled(bool enabled) {
  commands_.SetCommandEnabled(IDOK, enabled);
  commands_.SetCommandEnabled(IDC_COMPRESS, enabled);
}

bool MainDialog::FieldHoldsText(int controlId) const {
  char probe[kFilledTestBytes];
  return GetDlgItemTextA(Window(), controlId, probe, kFilledTestBytes) != 0;
}

MainDialog::PathField MainDialog::ReadPathField(int controlId) const {
  const HWND field = GetDlgItem(Window(), controlId);
  std::vector<char> buffer(kPathFieldBytes);
  const int length = GetWindowTextA(field, buffer.data(), static_cast<int>(buffer.size()));
  PathField read{.text =
                     std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0))};
  // The exact form is the whole text, so a longer one means the buffer cut it.
  read.exact = ansi::ExactAnsi(WideWindowText(field)) == read.text;
  return read;
}

void MainDialog::RefusePath(const std::string& path, Notice notice) {
  WindowMessageOwner owner(Window());
  ShowNotice(notice, path.c_str(), owner);
}

}  // namespace vellox::ui

namespace vellox::app {

std::unique_ptr<MainWindow> MakeMainWindow(AppModule& module) {
  return std::unique_ptr<MainWindow>(new (std::nothrow) ui::MainDialog(module));
}

}  // namespace vellox::app
