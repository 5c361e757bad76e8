/*
 * Wraps ICU for locale identifiers, display names, string ordering and alphabetical sections.
 * toIcu converts a Locale to an icu::Locale and replaces a language ICU has no data for with
 * English. Collator and IndexedCollation keep their ICU objects behind an Impl pointer. When ICU
 * cannot build those objects, they fall back to byte order or to a single "#" section.
 */
#include "platform/base/locale.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/base/device_settings.h"
#include "platform/base/intl_support.h"

namespace base {

namespace intl {

namespace {
// Built once on first use; C++ guarantees the static is initialised only once, even across
// threads.
const std::set<std::string>& languagesWithData() {
  static const std::set<std::string> languages = [] {
    std::set<std::string> out;
    int32_t count = 0;
    const icu::Locale* all = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) out.insert(all[i].getLanguage());
    return out;
  }();
  return languages;
}
}  // namespace

// Keeps the country and variant while swapping in English. For example, an identifier whose
// language has no ICU locale, such as "zz_DE", becomes en_DE.
icu::Locale toIcu(const Locale& locale) {
  icu::Locale loc(locale.identifier().c_str());
  if (loc.isBogus() || !languagesWithData().count(loc.getLanguage())) {
    return icu::Locale("en", loc.getCountry(), loc.getVariant());
  }
  return loc;
}

}  // namespace intl

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

Locale Locale::current() { return Locale(device()->localeIdentifier()); }

std::vector<std::string> Locale::preferredLanguages() {
  auto d = device();
  // An empty device list still yields one language, "en".
  if (d->languages.empty()) return {"en"};
  return d->languages;
}

std::vector<std::string> Locale::isoLanguageCodes() {
  std::vector<std::string> out;
  for (const char* const* p = icu::Locale::getISOLanguages(); *p; ++p) {
    // Only entries exactly two characters long are kept from ICU's list.
    if (std::char_traits<char>::length(*p) == 2) out.emplace_back(*p);
  }
  return out;
}

std::vector<std::string> Locale::isoCountryCodes() {
  std::vector<std::string> out;
  for (const char* const* p = icu::Locale::getISOCountries(); *p; ++p) out.emplace_back(*p);
  return out;
}

std::string Locale::languageCode() const { return icu::Locale(identifier_.c_str()).getLanguage(); }

std::string Locale::countryCode() const { return icu::Locale(identifier_.c_str()).getCountry(); }

// Each case parses the code and requires it to come back unchanged. For example, "de_DE" given as
// a LanguageCode parses to language "de", which differs from the input, so the result is none.
std::optional<std::string> Locale::displayName(Key key, std::string_view value) const {
  if (value.empty()) return std::nullopt;
  const icu::Locale in = intl::toIcu(*this);
  icu::UnicodeString name;
  std::string code(value);
  switch (key) {
    case Key::LanguageCode: {
      icu::Locale l(code.c_str());
      if (l.isBogus() || code != l.getLanguage()) return std::nullopt;
      l.getDisplayLanguage(in, name);
      break;
    }
    case Key::CountryCode: {
      // An empty language puts the code in the country position.
      icu::Locale l("", code.c_str());
      if (l.isBogus() || code != l.getCountry()) return std::nullopt;
      l.getDisplayCountry(in, name);
      break;
    }
    case Key::Identifier: {
      icu::Locale l(code.c_str());
      if (l.isBogus() || !*l.getLanguage()) return std::nullopt;
      l.getDisplayName(in, name);
      break;
    }
  }
  std::string out = intl::toUtf8(name);
  // ICU echoes a code it has no name for.
  if (out.empty() || out == code) return std::nullopt;
  return out;
}

struct Collator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

// If no collator can be built for the locale, ICU's root collator is tried. If that also fails,
// collator stays null and compare falls back to byte order.
Collator::Collator(const Locale& locale, CollationStrength strength) : impl_(new Impl) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(intl::toIcu(locale), status));
  if (U_FAILURE(status) || !impl_->collator) {
    status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (!impl_->collator) return;
  switch (strength) {
    case CollationStrength::Primary:
      impl_->collator->setStrength(icu::Collator::PRIMARY);
      break;
    case CollationStrength::Secondary:
      impl_->collator->setStrength(icu::Collator::SECONDARY);
      break;
    case CollationStrength::Tertiary:
      impl_->collator->setStrength(icu::Collator::TERTIARY);
      break;
  }
}

Collator::~Collator() = default;
Collator::Collator(Collator&&) noexcept = default;
Collator& Collator::operator=(Collator&&) noexcept = default;

int Collator::compare(std::string_view a, std::string_view b) const {
  // The impl_ check also covers an object whose contents have been moved away.
  if (!impl_ || !impl_->collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  // Collator::compare is const and documented safe across threads.
  UCollationResult r = impl_->collator->compareUTF8(
      icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
      icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  // ICU's result is -1, 0 or 1.
  return static_cast<int>(r);
}

// sectionOfBucket maps each ICU bucket index to an index into titles.
struct IndexedCollation::Impl {
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
  std::vector<std::string> titles;
  std::vector<std::size_t> sectionOfBucket;
};

// Each normal bucket gets its own title, in bucket order. All other buckets are first marked
// SIZE_MAX and then pointed at the catch-all. For English, the 26 letters become sections 0 to 25
// and "#" becomes section 26. If the index cannot be built, the only title is "#".
IndexedCollation::IndexedCollation(const Locale& locale) : impl_(new Impl) {
  UErrorCode status = U_ZERO_ERROR;
  icu::AlphabeticIndex builder(intl::toIcu(locale), status);
  if (U_SUCCESS(status)) impl_->index.reset(builder.buildImmutableIndex(status));
  if (U_FAILURE(status)) impl_->index.reset();
  bool catchAll = false;
  if (impl_->index) {
    const int32_t n = impl_->index->getBucketCount();
    impl_->sectionOfBucket.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const icu::AlphabeticIndex::Bucket* b = impl_->index->getBucket(i);
      if (b->getLabelType() == U_ALPHAINDEX_NORMAL) {
        impl_->sectionOfBucket[static_cast<std::size_t>(i)] = impl_->titles.size();
        impl_->titles.push_back(intl::toUtf8(b->getLabel()));
      } else {
        catchAll = true;
        impl_->sectionOfBucket[static_cast<std::size_t>(i)] = SIZE_MAX;
      }
    }
  }
  // Everything outside the locale's letters (digits, other scripts) goes last.
  const std::size_t other = impl_->titles.size();
  if (catchAll || impl_->titles.empty()) impl_->titles.push_back("#");
  for (auto& s : impl_->sectionOfBucket) {
    if (s == SIZE_MAX) s = other;
  }
}

IndexedCollation::~IndexedCollation() = default;
IndexedCollation::IndexedCollation(IndexedCollation&&) noexcept = default;
IndexedCollation& IndexedCollation::operator=(IndexedCollation&&) noexcept = default;

const std::vector<std::string>& IndexedCollation::sectionTitles() const { return impl_->titles; }

std::size_t IndexedCollation::sectionForString(std::string_view text) const {
  // titles always holds at least one entry, so the last section is a valid fallback for a failed
  // lookup.
  const std::size_t other = impl_->titles.size() - 1;
  if (!impl_->index) return other;
  UErrorCode status = U_ZERO_ERROR;
  int32_t bucket = impl_->index->getBucketIndex(intl::toUnicode(text), status);
  if (U_FAILURE(status) || bucket < 0 ||
      static_cast<std::size_t>(bucket) >= impl_->sectionOfBucket.size()) {
    return other;
  }
  return impl_->sectionOfBucket[static_cast<std::size_t>(bucket)];
}

}  // namespace base
