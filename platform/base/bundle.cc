/*
 * Finds resources and localized texts inside a bundle folder and parses the string tables that
 * hold those texts. A Bundle reads its Info.plist once when constructed and derives its
 * localization search order from the device's languages on each call. It resolves file names
 * against the root folder and the "<language>.lproj" folders, and finds nothing for names that
 * would climb out. localizedStringForKey reads tables through two caches: one per bundle keyed by
 * path, which also remembers failures, and one process-wide keyed by the file's bytes, so freshly
 * made bundles do not reparse the same table. parseStringTable accepts UTF-8 or UTF-16 text, hands
 * XML property lists to the plist reader and runs StringTableParser on everything else.
 */
#include "platform/base/bundle.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/plist.h"
#include "platform/base/text.h"

namespace base {

namespace fs = std::filesystem;

namespace {

// Absolute paths and any ".." component are refused, so "a/../b" is refused even though it stays
// inside. An empty part passes.
bool escapesBundle(std::string_view part) {
  if (!part.empty() && part.front() == '/') return true;
  for (const auto& component : fs::path(part))
    if (component == "..") return true;
  return false;
}

// The bundle is the program's own and read-only, and may be put together
// of links to its files. Readers follow no link at a file's place, so a
// file of the bundle that is a link is handed out as the file it names.
std::string bundleFile(const fs::path& path) {
  std::error_code ec;
  // Non-links, and paths whose link status cannot be read, come back unchanged. A link that
  // canonical cannot resolve also comes back as given.
  if (!fs::is_symlink(path, ec)) return path.string();
  fs::path target = fs::canonical(path, ec);
  return ec ? path.string() : target.string();
}

std::string baseLanguage(std::string_view language) {
  // Cuts at the first hyphen or underscore: "de-AT" and "zh_Hans" give "de" and "zh". A name with
  // neither is returned whole.
  return std::string(language.substr(0, language.find_first_of("-_")));
}

// A cursor over the text: i_ only moves forward, and reason_ keeps the first failure, so the error
// names the earliest problem.
class StringTableParser {
 public:
  explicit StringTableParser(std::string_view text) : s_(text) {}

  // Each round skips space and comments, then reads a key followed either by ";" (the key maps to
  // itself) or by "= value;". Text that ends right after space returns the dictionary so far, so
  // an empty text gives an empty dictionary.
  std::optional<Dictionary> parse(Error* error) {
    Dictionary out;
    for (;;) {
      if (!skipSpace()) return failed(error);
      if (i_ == s_.size()) return out;
      std::string key, value;
      if (!token(key)) return failed(error);
      if (!skipSpace()) return failed(error);
      if (peek() == ';') {
        ++i_;
        out.set(key, key);
        continue;
      }
      if (peek() != '=') {
        fail("expected '=' after key \"" + key + "\"");
        return failed(error);
      }
      ++i_;
      if (!skipSpace() || !token(value) || !skipSpace()) return failed(error);
      if (peek() != ';') {
        fail("expected ';' after value of \"" + key + "\"");
        return failed(error);
      }
      ++i_;
      out.set(key, std::move(value));
    }
  }

 private:
  // Returns NUL past the end, which matches none of the punctuation tested, so callers need no
  // separate end check.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  void fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
  }
  std::nullopt_t failed(Error* error) {
    if (error) {
      std::size_t line = 1 + std::count(s_.begin(), s_.begin() + std::min(i_, s_.size()), '\n');
      *error = Error::withDescription(
          kCocoaErrorDomain, 3840,
          "String table is malformed at line " + std::to_string(line) + ": " + reason_);
    }
    return std::nullopt;
  }

  bool skipSpace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (s_.substr(i_, 2) == "//") {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_, 2) == "/*") {
        std::size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) {
          fail("unterminated comment");
          return false;
        }
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Bare tokens take letters, digits and _ $ + / : . -, so a key such as a.b-c needs no quotes.
  static bool unquotedChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' ||
           c == '/' || c == ':' || c == '.' || c == '-';
  }

  // Quoted tokens keep their bytes as they are, apart from escapes. out is appended to, so callers
  // pass an empty string.
  bool token(std::string& out) {
    if (peek() != '"') {
      std::size_t start = i_;
      while (i_ < s_.size() && unquotedChar(s_[i_])) ++i_;
      if (i_ == start) {
        fail(i_ == s_.size() ? "unexpected end of text" : "unexpected character");
        return false;
      }
      out.assign(s_.substr(start, i_ - start));
      return true;
    }
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character falls through to the unterminated-string failure.
      if (i_ == s_.size()) break;
      char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'U':
        case 'u':
          if (!unicodeEscape(out)) return false;
          break;
        default:
          // Allows up to three octal digits in all. The largest, \777 = 511, exceeds 0xff and is
          // refused, while \101 = 65 is appended as 'A'. The value is written as a code point, so
          // \351 becomes the two UTF-8 bytes of U+00E9, not one raw byte.
          if (e >= '0' && e <= '7') {
            int n = e - '0';
            for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k)
              n = n * 8 + (s_[i_++] - '0');
            if (n > 0xff) {
              fail("octal escape out of range");
              return false;
            }
            append(static_cast<UChar32>(n), out);
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    fail("unterminated string");
    return false;
  }

  bool hex4(unsigned& unit) {
    // Needs exactly four hex digits of either case; on failure the cursor has not moved.
    if (i_ + 4 > s_.size()) return false;
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                          : -1;
      if (d < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(d);
    }
    i_ += 4;
    return true;
  }

  bool unicodeEscape(std::string& out) {
    unsigned unit;
    if (!hex4(unit)) {
      fail("bad \\U escape");
      return false;
    }
    if (U16_IS_LEAD(unit)) {
      unsigned trail;
      if (s_.substr(i_, 2) == "\\U" || s_.substr(i_, 2) == "\\u") {
        i_ += 2;
        if (hex4(trail) && U16_IS_TRAIL(trail)) {
          append(U16_GET_SUPPLEMENTARY(unit, trail), out);
          return true;
        }
      }
      fail("lone surrogate in \\U escape");
      return false;
    }
    if (U16_IS_TRAIL(unit)) {
      fail("lone surrogate in \\U escape");
      return false;
    }
    append(static_cast<UChar32>(unit), out);
    return true;
  }

  static void append(UChar32 c, std::string& out) {
    char buf[4];
    std::size_t n = 0;
    // A valid code point takes at most four bytes. The escapes above never pass a surrogate here,
    // and octal values stay below 0x100.
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(buf, n);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string reason_;
};

}  // namespace

std::optional<Dictionary> parseStringTable(std::string_view text, Error* error) {
  std::string converted;
  if (text.size() >= 2 &&
      ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
    // The byte order is taken from the mark. An odd trailing byte is dropped because the loop
    // needs a full pair.
    bool little = text[0] == '\xFF';
    std::u16string units;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
      units += static_cast<char16_t>(little ? (a | b << 8) : (a << 8 | b));
    }
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(converted);
    // text now views converted, which lives until the function returns, so the parsers below read
    // valid memory.
    text = converted;
  } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  std::size_t first = text.find_first_not_of(" \t\r\n");
  // Whitespace is allowed before an XML header; the whole text must then be a dictionary plist.
  if (first != std::string_view::npos && text.substr(first, 5) == "<?xml") {
    Value v = PropertyListSerialization::propertyListWithData(text, error);
    if (v.isAbsent()) return std::nullopt;
    if (!v.isDictionary()) {
      if (error)
        *error = Error::withDescription(kCocoaErrorDomain, 3840, "String table is no dictionary");
      return std::nullopt;
    }
    return v.dictionary();
  }
  return StringTableParser(text).parse(error);
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  static std::mutex mutex;
  static auto* bundle = new std::shared_ptr<Bundle>();  // read by exit-time destructors
  // The path is read before locking. A changed path replaces the shared bundle, while callers
  // holding the old one keep it alive.
  std::string path = device()->bundlePath;
  std::lock_guard lock(mutex);
  if (!*bundle || (*bundle)->bundlePath() != path) *bundle = std::make_shared<Bundle>(path);
  return *bundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
  bool isDirectory = false;
  // Missing paths and plain files give null; an Info.plist is not required.
  if (!FileManager::fileExistsAtPath(path, &isDirectory) || !isDirectory) return nullptr;
  return std::make_shared<Bundle>(path);
}

Bundle::Bundle(std::string path) : path_(std::move(path)) {
  // An empty path makes an empty bundle with no info, which every look-up below treats as holding
  // nothing.
  if (path_.empty()) return;
  std::string info = bundleFile(fs::path(path_) / "Info.plist");
  // A missing Info.plist leaves info_ empty without a message; only an unreadable or
  // non-dictionary one is reported.
  if (!FileManager::fileExistsAtPath(info)) return;
  Error error;
  Value v = PropertyListSerialization::propertyListWithContentsOfFile(info, &error);
  if (v.isDictionary())
    info_ = v.dictionary();
  else
    std::fprintf(stderr, "Bundle: cannot read %s: %s\n", info.c_str(),
                 error.localizedDescription().c_str());
}

std::string Bundle::bundleIdentifier() const { return info_["CFBundleIdentifier"].stringValue(); }

std::string Bundle::developmentLocalization() const {
  std::string region = info_["CFBundleDevelopmentRegion"].stringValue();
  // An empty or missing region falls back to "en".
  return region.empty() ? "en" : region;
}

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> out;
  auto names = FileManager::contentsOfDirectoryAtPath(path_);
  if (!names) return out;
  for (const auto& name : *names)
    if (name.size() > 6 && name.ends_with(".lproj")) out.push_back(name.substr(0, name.size() - 6));
  return out;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  std::vector<std::string> available = localizations();
  std::vector<std::string> out;
  // Matches ignoring ASCII case and returns the bundle's own spelling. It adds a localization only
  // once and reports false when the only match is already listed, so the next fallback form is
  // tried.
  auto add = [&](const std::string& wanted) {
    for (const auto& loc : available)
      if (asciiLowercase(loc) == asciiLowercase(wanted) && std::find(out.begin(), out.end(), loc) == out.end()) {
        out.push_back(loc);
        return true;
      }
    return false;
  };
  for (const auto& language : device()->languages) {
    std::string normalized = language;
    std::replace(normalized.begin(), normalized.end(), '_', '-');
    // Tries the hyphenated form, then the raw form, then the base language. With device language
    // "de_AT" and only "de.lproj", it tries "de-AT" and "de_AT", then adds "de".
    if (!add(normalized) && !add(language)) add(baseLanguage(language));
  }
  // The result is therefore never empty, which the call to front() in pathsForResourcesOfType
  // relies on.
  if (out.empty()) out.push_back(developmentLocalization());
  return out;
}

std::vector<std::string> Bundle::searchLocalizations() const {
  std::vector<std::string> order = preferredLocalizations();
  // Appends Base and then the development localization when missing, so the search order ends with
  // them.
  for (const std::string& extra : {std::string("Base"), developmentLocalization()})
    if (std::find(order.begin(), order.end(), extra) == order.end()) order.push_back(extra);
  return order;
}

std::string Bundle::pathForResource(std::string_view name, std::string_view type,
                                    std::string_view subdirectory,
                                    std::string_view localization) const {
  if (path_.empty() || name.empty()) return {};
  // "png" and ".png" name the same type.
  if (!type.empty() && type.front() == '.') type.remove_prefix(1);
  std::string file(name);
  if (!type.empty()) file += "." + std::string(type);
  // The joined file name, the subdirectory and the localization are each checked, so a ".." in any
  // of them finds nothing.
  if (escapesBundle(file) || escapesBundle(subdirectory) || escapesBundle(localization)) return {};
  auto look = [&](const fs::path& folder) -> std::string {
    // The subdirectory goes inside each searched folder: root/de.lproj/sub/file, not
    // root/sub/de.lproj/file.
    fs::path p = folder / subdirectory / file;
    return FileManager::fileExistsAtPath(p.string()) ? bundleFile(p) : std::string();
  };
  fs::path root(path_);
  // An explicit localization searches only its own folder, not even the root.
  if (!localization.empty()) return look(root / (std::string(localization) + ".lproj"));
  if (std::string p = look(root); !p.empty()) return p;
  for (const auto& loc : searchLocalizations())
    if (std::string p = look(root / (loc + ".lproj")); !p.empty()) return p;
  return {};
}

std::vector<std::string> Bundle::pathsForResourcesOfType(std::string_view type,
                                                         std::string_view subdirectory) const {
  std::vector<std::string> out;
  if (path_.empty() || escapesBundle(subdirectory)) return out;
  if (!type.empty() && type.front() == '.') type.remove_prefix(1);
  // An empty type gives an empty suffix, which every name ends with, so all entries are listed.
  std::string suffix = type.empty() ? "" : "." + std::string(type);
  for (const fs::path& folder :
       {fs::path(path_) / subdirectory,
        fs::path(path_) / (preferredLocalizations().front() + ".lproj") / subdirectory}) {
    auto names = FileManager::contentsOfDirectoryAtPath(folder.string());
    if (!names) continue;
    for (const auto& n : *names)
      if (n.ends_with(suffix)) out.push_back((folder / n).string());
  }
  // Sorted by their paths inside the bundle before links are resolved, so the order follows the
  // bundle's own names.
  std::sort(out.begin(), out.end());
  for (auto& path : out) path = bundleFile(path);
  return out;
}

namespace {

// Bundles are made afresh for many look-ups (one per localized text in some
// callers), so the tables parsed last are kept by their bytes, process-wide:
// the same text always parses the same, and a changed file is parsed anew.
std::optional<Dictionary> parsedStringTable(const Data& data, Error* error) {
  static std::mutex mutex;
  // Never freed, like the main bundle. Keys are the raw file bytes, so equal contents share one
  // entry whatever their path.
  static auto* parsed = new std::map<Data, Dictionary>;
  {
    std::lock_guard lock(mutex);
    if (auto it = parsed->find(data); it != parsed->end()) return it->second;
  }
  std::optional<Dictionary> table = parseStringTable(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
  // Failed parses are not kept here; Bundle::stringTable remembers them per bundle.
  if (!table) return table;
  std::lock_guard lock(mutex);
  // Bounded: a process reads a handful of tables.
  if (parsed->size() >= 64) parsed->clear();
  parsed->emplace(data, *table);
  return table;
}

}  // namespace

// The per-bundle cache keeps failures too, as an empty optional, so a bad table is read and
// reported once per bundle. The returned pointer points into the map, whose nodes stay put, and it
// stays valid while the bundle does.
const Dictionary* Bundle::stringTable(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = tables_.find(path);
  if (it == tables_.end()) {
    std::optional<Dictionary> table;
    Error error;
    // A read failure leaves the table empty with error set by the file manager, so the same
    // message reports both read and parse failures.
    if (auto data = FileManager::contentsAtPath(bundleFile(path), &error))
      table = parsedStringTable(*data, &error);
    if (!table)
      std::fprintf(stderr, "Bundle: string table %s ignored: %s\n", path.c_str(),
                   error.localizedDescription().c_str());
    it = tables_.emplace(path, std::move(table)).first;
  }
  return it->second ? &*it->second : nullptr;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view table) const {
  // ".strings" is appended to the table name, so an empty name looks in "Localizable.strings".
  std::string file = std::string(table.empty() ? "Localizable" : table) + ".strings";
  if (!path_.empty() && !escapesBundle(file)) {
    fs::path root(path_);
    std::vector<fs::path> candidates;
    for (const auto& loc : searchLocalizations())
      candidates.push_back(root / (loc + ".lproj") / file);
    // The bundle's root folder is tried last, after every localization folder.
    candidates.push_back(root / file);
    for (const auto& candidate : candidates) {
      if (!FileManager::fileExistsAtPath(candidate.string())) continue;
      const Dictionary* strings = stringTable(candidate.string());
      if (!strings) continue;
      // A table that is malformed or maps the key to a non-string value does not end the search;
      // the next candidate is tried.
      if (const Value* v = strings->find(key); v && v->isString()) return v->string();
    }
  }
  // A key missing everywhere, an empty bundle path and a table name with ".." all end here.
  return std::string(value.empty() ? key : value);
}

}  // namespace base
