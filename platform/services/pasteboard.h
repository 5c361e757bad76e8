#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace services {

inline constexpr const char* kPasteboardNameGeneral = "PasteboardNameGeneral";
inline constexpr const char* kPasteboardTypeString = "public.utf8-plain-text";

// A named pasteboard: a list of items, each a dictionary from type to value.
// The general pasteboard and pasteboards made persistent survive a restart
// of the device: they rest in one property list in the device directory,
// rewritten on every change. Other pasteboards live as long as the device
// runs. Any thread.
class Pasteboard : public std::enable_shared_from_this<Pasteboard> {
 public:
  static std::shared_ptr<Pasteboard> generalPasteboard();
  // The named pasteboard; with `create`, made when missing, else null.
  static std::shared_ptr<Pasteboard> pasteboardWithName(const std::string& name, bool create);
  static std::shared_ptr<Pasteboard> pasteboardWithUniqueName();
  static void removePasteboardWithName(const std::string& name);
  // The device restarts: pasteboards that are not persistent are gone, the
  // others are read back from the device directory on next use.
  static void restartDevice();

  const std::string& name() const { return name_; }
  bool isPersistent() const;
  void setPersistent(bool persistent);
  // Grows with every change of the contents.
  long changeCount() const;

  base::Array items() const;
  void setItems(base::Array items);
  void addItems(const base::Array& items);
  long numberOfItems() const;
  // The types of the first item.
  std::vector<std::string> pasteboardTypes() const;
  bool containsPasteboardTypes(const std::vector<std::string>& types) const;

  // The first item's value of a type; absent when missing.
  base::Value valueForPasteboardType(const std::string& type) const;
  // The value as data (text as its UTF-8 bytes); none when missing.
  std::optional<base::Data> dataForPasteboardType(const std::string& type) const;
  // Replaces every item with one holding the value under the type.
  void setValue(base::Value value, const std::string& type);
  void setData(base::Data data, const std::string& type) {
    setValue(base::Value(std::move(data)), type);
  }
  std::optional<std::string> string() const;
  void setString(std::string text) {
    setValue(base::Value(std::move(text)), kPasteboardTypeString);
  }

  explicit Pasteboard(std::string name);

 private:
  friend struct PasteboardStore;
  void changed();

  std::string name_;
  bool persistent_ = false;
  long changeCount_ = 0;
  base::Array items_;
};

}  // namespace services
