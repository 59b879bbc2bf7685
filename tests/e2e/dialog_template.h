// Reading an extended dialog template (DLGTEMPLATEEX) as the resource compiler stored it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellox::testing {

struct TemplateControl {
  std::uint32_t helpId;
  std::uint32_t exStyle;
  std::uint32_t style;
  std::int16_t x, y, cx, cy;
  std::uint32_t id;
  std::string windowClass;  // the predefined classes by name: "BUTTON", "EDIT", "STATIC"
  std::string text;         // UTF-8
  bool operator==(const TemplateControl&) const = default;
};

struct DialogTemplate {
  std::uint32_t helpId;
  std::uint32_t exStyle;
  std::uint32_t style;
  std::int16_t x, y, cx, cy;
  std::string menu;         // "" when there is none
  std::string windowClass;  // "" for the default dialog class
  std::string caption;
  std::uint16_t pointSize;
  std::uint16_t weight;
  bool italic;
  std::uint8_t charset;
  std::string typeface;
  std::vector<TemplateControl> controls;
};

// Nullopt when the bytes are not an extended template with a font, or are cut short.
std::optional<DialogTemplate> ParseDialogTemplateEx(std::span<const std::uint8_t> bytes);

}  // namespace vellox::testing
