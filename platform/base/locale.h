#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A locale identifier ("en_US", "de_DE", "ru_RU", "en_US_POSIX") with its
// parts and display names. A plain value; any thread.
class Locale {
 public:
  // What displayName describes.
  enum class Key { Identifier, LanguageCode, CountryCode };

  Locale() : Locale("en_US_POSIX") {}
  explicit Locale(std::string identifier);

  // The device's locale (its language and region), read anew on each call so
  // it follows the device setting as it changes.
  static Locale current();
  // A locale independent of the user's settings, for fixed-format dates.
  static Locale system() { return Locale("en_US_POSIX"); }
  // The device's preferred languages, most preferred first.
  static std::vector<std::string> preferredLanguages();
  // Two-letter codes that have names ("de", "en", ...; "DE", "US", ...).
  static std::vector<std::string> isoLanguageCodes();
  static std::vector<std::string> isoCountryCodes();

  const std::string& identifier() const { return identifier_; }
  // "de" of "de_DE"; empty when the identifier has none.
  std::string languageCode() const;
  // "DE" of "de_DE"; empty when the identifier has none.
  std::string countryCode() const;

  // The name of a code in this locale's language ("Germany" in English,
  // "Deutschland" in German); none for an unknown code.
  std::optional<std::string> displayName(Key key, std::string_view value) const;

  bool operator==(const Locale& o) const { return identifier_ == o.identifier_; }

 private:
  std::string identifier_;
};

// How two texts compare in a locale's alphabetical order.
enum class CollationStrength { Primary, Secondary, Tertiary };

// Locale-aware string ordering. Safe from any thread.
class Collator {
 public:
  explicit Collator(const Locale& locale = Locale::current(),
                    CollationStrength strength = CollationStrength::Tertiary);
  ~Collator();
  Collator(Collator&&) noexcept;
  Collator& operator=(Collator&&) noexcept;

  // Negative, zero or positive as a orders before, with or after b.
  int compare(std::string_view a, std::string_view b) const;
  bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Alphabetical sections of a locale, for indexed lists: titles "A".."Z" plus
// a catch-all "#" in English, the locale's own letters elsewhere.
// Safe from any thread.
class IndexedCollation {
 public:
  explicit IndexedCollation(const Locale& locale = Locale::current());
  ~IndexedCollation();
  IndexedCollation(IndexedCollation&&) noexcept;
  IndexedCollation& operator=(IndexedCollation&&) noexcept;

  const std::vector<std::string>& sectionTitles() const;
  const std::vector<std::string>& sectionIndexTitles() const { return sectionTitles(); }
  // The section a text belongs to, an index into sectionTitles.
  std::size_t sectionForString(std::string_view text) const;
  // The section a section-index title leads to.
  std::size_t sectionForSectionIndexTitleAtIndex(std::size_t index) const { return index; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace base
