/*
 * Implements the text helpers and keyboard hand-off shared by text fields and text views. Lengths
 * and ranges are measured in UTF-16 units. A switching flag on the shared keyboard keeps it
 * visible while one input takes first responder from another.
 */
#include "platform/ui/text_input.h"

#include <algorithm>

#include "platform/ui/keyboard.h"

namespace ui::text_input {

std::int64_t length(const std::string& text) {
  return static_cast<std::int64_t>(gfx::toUTF16(text).size());
}

gfx::Range lastCharacter(const std::string& text) {
  std::u16string u = gfx::toUTF16(text);
  if (u.empty()) return gfx::Range{0, 0};
  std::int64_t n = static_cast<std::int64_t>(u.size());
  // A trailing high surrogate (D800–DBFF) followed by a low surrogate (DC00–DFFF) is deleted as
  // one two-unit character.
  bool pair = n >= 2 && u[n - 1] >= 0xDC00 && u[n - 1] <= 0xDFFF && u[n - 2] >= 0xD800 &&
              u[n - 2] <= 0xDBFF;
  return pair ? gfx::Range{n - 2, 2} : gfx::Range{n - 1, 1};
}

std::string replaced(const std::string& text, gfx::Range range, const std::string& replacement) {
  std::u16string u = gfx::toUTF16(text);
  auto n = static_cast<std::int64_t>(u.size());
  // Clamping keeps the replacement inside the text; for a 3-unit text, {5, 2} becomes {3, 0}, an
  // append.
  std::int64_t loc = std::clamp<std::int64_t>(range.location, 0, n);
  std::int64_t len = std::clamp<std::int64_t>(range.length, 0, n - loc);
  u.replace(static_cast<size_t>(loc), static_cast<size_t>(len), gfx::toUTF16(replacement));
  return gfx::toUTF8(u);
}

void didBecomeFirstResponder() { Keyboard::shared().show(); }

void didResignFirstResponder() {
  if (!Keyboard::shared().switching) Keyboard::shared().hide();
}

// The previous flag is saved and then restored, so nested scopes leave the outer state intact.
SwitchScope::SwitchScope() : previous(Keyboard::shared().switching) {
  Keyboard::shared().switching = true;
}
SwitchScope::~SwitchScope() { Keyboard::shared().switching = previous; }

}  // namespace ui::text_input
