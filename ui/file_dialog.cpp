#include "ui/file_dialog.h"

#include <dlgs.h>
#include <shlobj.h>

#include <cstddef>
#include <vector>

#include "core/files/exact_ansi.h"
#include "ui/window_text.h"

namespace vellox::ui {
namespace {

// Description and pattern pairs; the literal's own NUL ends the list with an empty string.
constexpr char kInputFilter[] = "All Files (*.*)\0*.*\0";
constexpr char kOutputFilter[] = "Data Files (*.log)\0*.log\0All Files (*.*)\0*.*\0";
constexpr char kOutputExtension[] = "log";

// OFN_OVERWRITEPROMPT acts only in a Save dialog; it changes nothing here.
constexpr DWORD kFlags =
    OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING;
static_assert(kFlags == 0x880026);

// The structure up to lpTemplateName, without the fields that later versions added.
constexpr DWORD kStructureBytes =
    offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(OPENFILENAMEA::lpTemplateName);
static_assert(sizeof(void*) != 4 || kStructureBytes == 76);

// The folder that the Open dialog shows, read wide; empty when it is no file system folder.
std::wstring ShownFolder(HWND openDialog) {
  const auto bytes = SendMessageA(openDialog, CDM_GETFOLDERIDLIST, 0, 0);
  if (bytes <= 0) return {};
  std::vector<char> folder(static_cast<std::size_t>(bytes));
  SendMessageA(openDialog, CDM_GETFOLDERIDLIST, static_cast<WPARAM>(bytes),
               reinterpret_cast<LPARAM>(folder.data()));
  wchar_t path[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(folder.data()), path)) return {};
  return path;
}

// At the confirmation, reads the name typed or selected and the folder shown, both wide, for
// the test of the ANSI path; every message gets the dialog's default processing.
UINT_PTR CALLBACK CheckConfirmedName(HWND hook, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_NOTIFY) return 0;
  const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
  if (notice->hdr.code != CDN_FILEOK) return 0;
  const HWND openDialog = GetParent(hook);
  // The name box is a combo box in some versions of the dialog and an edit in others.
  HWND nameBox = GetDlgItem(openDialog, cmb13);
  if (nameBox == nullptr) nameBox = GetDlgItem(openDialog, edt1);
  auto& buffers = *reinterpret_cast<OpenFileBuffers*>(notice->lpOFN->lCustData);
  buffers.chosenExactly = ansi::ExactAnsi(WideWindowText(nameBox)).has_value() &&
                          ansi::ExactAnsi(ShownFolder(openDialog)).has_value();
  return 0;
}

}  // namespace

OPENFILENAMEA OpenFileSettings(HWND owner, BrowseTarget target, OpenFileBuffers& buffers) {
  OPENFILENAMEA settings{};
  settings.lStructSize = kStructureBytes;
  settings.hwndOwner = owner;
  settings.lpstrFilter = target == BrowseTarget::Input ? kInputFilter : kOutputFilter;
  settings.nFilterIndex = 0;  // with no custom filter: the first pair
  settings.lpstrFile = buffers.fileName.data();
  settings.nMaxFile = static_cast<DWORD>(buffers.fileName.size());
  settings.lpstrFileTitle = buffers.fileTitle.data();
  settings.nMaxFileTitle = static_cast<DWORD>(buffers.fileTitle.size());
  settings.lpstrDefExt = target == BrowseTarget::Output ? kOutputExtension : nullptr;
  settings.Flags = kFlags;
  settings.lCustData = reinterpret_cast<LPARAM>(&buffers);
  settings.lpfnHook = &CheckConfirmedName;
  return settings;
}

std::optional<ChosenFile> ChooseFile(HWND owner, BrowseTarget target) {
  OpenFileBuffers buffers;
  OPENFILENAMEA settings = OpenFileSettings(owner, target, buffers);
  if (!GetOpenFileNameA(&settings)) return std::nullopt;
  return ChosenFile{.path = buffers.fileName.data(), .exact = buffers.chosenExactly};
}

}  // namespace vellox::ui
