/*
 * Turns the bytes of an extended dialog template into a DialogTemplate by reading its fields
 * strictly in stored order. A cursor moves over the span with each read; a read that does not fit
 * returns zero and clears a flag that nothing sets again. The parser can therefore read on without
 * testing every field, and asks for the flag before each control and once at the end.
 */
#include "tests/e2e/dialog_template.h"

#include <windows.h>

#include <cstring>

namespace vellox::testing {
namespace {

// Borrows the bytes, which must outlive it.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Ok() const { return ok_; }

  template <class T>
  T Read() {
    T value{};
    // The sum also holds when Skip or AlignToDword has moved the position beyond the end, where a
    // subtraction from the size would wrap around.
    if (position_ + sizeof(T) > bytes_.size()) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, bytes_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return value;
  }

  // A NUL-terminated UTF-16 string, as UTF-8.
  std::string String() {
    std::wstring wide;
    for (wchar_t c = Read<wchar_t>(); ok_ && c != L'\0'; c = Read<wchar_t>()) wide += c;
    // WideCharToMultiByte treats a length of zero as an error, so an empty string never reaches
    // it.
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
  }

  // A string or an ordinal (0xFFFF, then the number); ordinals of the predefined control
  // classes are given by their names, others as "#n".
  std::string StringOrOrdinal() {
    // Peek leaves the position alone, so String still finds its first character.
    if (Peek() != 0xFFFF) return String();
    Read<std::uint16_t>();
    const auto ordinal = Read<std::uint16_t>();
    switch (ordinal) {
      case 0x0080:
        return "BUTTON";
      case 0x0081:
        return "EDIT";
      case 0x0082:
        return "STATIC";
      default:
        return std::to_string(ordinal).insert(0, 1, '#');
    }
  }

  // Rounds up from the start of the span: 37 becomes 40, and 40 stays 40.
  void AlignToDword() { position_ = (position_ + 3) & ~std::size_t{3}; }
  void Skip(std::size_t count) { position_ += count; }

 private:
  std::uint16_t Peek() {
    const std::size_t saved = position_;
    const auto value = Read<std::uint16_t>();
    position_ = saved;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplateEx(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  if (in.Read<std::uint16_t>() != 1 || in.Read<std::uint16_t>() != 0xFFFF) return std::nullopt;
  DialogTemplate dialog{};
  dialog.helpId = in.Read<std::uint32_t>();
  dialog.exStyle = in.Read<std::uint32_t>();
  dialog.style = in.Read<std::uint32_t>();
  const auto count = in.Read<std::uint16_t>();
  dialog.x = in.Read<std::int16_t>();
  dialog.y = in.Read<std::int16_t>();
  dialog.cx = in.Read<std::int16_t>();
  dialog.cy = in.Read<std::int16_t>();
  dialog.menu = in.StringOrOrdinal();
  dialog.windowClass = in.StringOrOrdinal();
  dialog.caption = in.String();
  // Without this style no font fields are stored, and the reads below would take control data for
  // them.
  if ((dialog.style & DS_SETFONT) == 0) return std::nullopt;
  dialog.pointSize = in.Read<std::uint16_t>();
  dialog.weight = in.Read<std::uint16_t>();
  dialog.italic = in.Read<std::uint8_t>() != 0;
  dialog.charset = in.Read<std::uint8_t>();
  dialog.typeface = in.String();

  for (std::uint16_t i = 0; i < count && in.Ok(); ++i) {
    // Strings and creation data can end off a four-byte boundary, where the next control does not
    // start.
    in.AlignToDword();
    TemplateControl control{};
    control.helpId = in.Read<std::uint32_t>();
    control.exStyle = in.Read<std::uint32_t>();
    control.style = in.Read<std::uint32_t>();
    control.x = in.Read<std::int16_t>();
    control.y = in.Read<std::int16_t>();
    control.cx = in.Read<std::int16_t>();
    control.cy = in.Read<std::int16_t>();
    control.id = in.Read<std::uint32_t>();
    control.windowClass = in.StringOrOrdinal();
    control.text = in.StringOrOrdinal();
    in.Skip(in.Read<std::uint16_t>());  // creation data
    dialog.controls.push_back(control);
  }
  // A cut inside a control has already added a partly zero entry; dropping the whole dialog keeps
  // it from the caller.
  if (!in.Ok()) return std::nullopt;
  return dialog;
}

}  // namespace vellox::testing
