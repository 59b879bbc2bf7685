#include "ui/file_dialog.h"

#include <cstddef>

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

// Every message gets the dialog's default processing.
UINT_PTR CALLBACK HandleNothing(HWND, UINT, WPARAM, LPARAM) { return 0; }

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
  settings.lpfnHook = &HandleNothing;
  return settings;
}

std::optional<std::string> ChooseFile(HWND owner, BrowseTarget target) {
  OpenFileBuffers buffers;
  OPENFILENAMEA settings = OpenFileSettings(owner, target, buffers);
  if (!GetOpenFileNameA(&settings)) return std::nullopt;
  return std::string(buffers.fileName.data());
}

}  // namespace vellox::ui
