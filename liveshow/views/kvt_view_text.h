#pragma once

#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "shell/localization/string_localization.h"

// Texts and labels the live show's views share. Main thread.

// The text of a key in the chosen language; the key itself when missing.
inline std::string KVTLiveShowText(const char* key) {
  return languageSelectedStringForKey(key).value_or(key);
}

// A named font, else the system font of that size.
inline ui::Font KVTLiveShowFont(const char* name, double size) {
  return ui::Font::named(name, size).value_or(ui::Font::systemFont(size));
}

// White text on clear in a named font.
inline std::shared_ptr<ui::Label> KVTWhiteLabel(const ui::Rect& frame, const char* font,
                                                double size) {
  auto l = std::make_shared<ui::Label>(frame);
  l->setFont(KVTLiveShowFont(font, size));
  l->setTextColor(ui::Color::whiteColor());
  l->setBackgroundColor(ui::Color::clearColor());
  return l;
}
