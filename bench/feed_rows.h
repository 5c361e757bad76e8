/*
 * Supplies the store model for feed entries and one matching row per index. `feedModel` declares
 * an Entry entity with ten attributes and an ordered relationship to a Media entity, whose
 * back-link is named "entry". `feedEntry(r)` builds a dictionary whose keys are the Entry
 * attribute names plus "media", holding three Media dictionaries keyed like Media's attributes.
 * Because the keys mirror the model, a row can be loaded into the model by name without any
 * mapping in between.
 */
#pragma once
// The feed-like rows both persistence import benchmarks load.
#include <memory>
#include <string>

#include "platform/base/value.h"
#include "platform/store/model.h"

namespace bench {

// Feed entries: ten fields and an ordered list of three media.
inline std::shared_ptr<store::ManagedObjectModel> feedModel() {
  auto m = std::make_shared<store::ManagedObjectModel>();
  auto& e = m->addEntity("Entry");
  // Both ID attributes (here and at 699) are indexed. The other attributes are not.
  e.addAttribute("entryID", store::AttributeType::Integer64).setIndexed(true);
  for (const char* s : {"type", "title", "body", "author", "url"})
    e.addAttribute(s, store::AttributeType::String);
  e.addAttribute("created", store::AttributeType::Date);
  e.addAttribute("updated", store::AttributeType::Date);
  e.addAttribute("likes", store::AttributeType::Integer32);
  e.addAttribute("score", store::AttributeType::Double);
  // Ordered, so the three media keep the order of the row's array. Its inverse is Media's "entry"
  // at 701, which is declared with `false` where this one passes `true`.
  e.addRelationship("media", "Media", true).setOrdered(true).setInverse("entry");
  auto& media = m->addEntity("Media");
  media.addAttribute("mediaID", store::AttributeType::Integer64).setIndexed(true);
  media.addAttribute("url", store::AttributeType::String);
  media.addRelationship("entry", "Entry", false).setInverse("media");
  m->finish();
  return m;
}

inline base::Value feedEntry(int r) {
  base::Array media;
  for (int i = 0; i < 3; ++i)
    media.push_back(base::Dictionary{{"mediaID", r * 3 + i},
                                     {"url", "http://127.0.0.1/m/" + std::to_string(r * 3 + i)}});
  return base::Dictionary{{"entryID", r},
                          {"type", "News"},
                          {"title", "Title " + std::to_string(r)},
                          {"body", "Body text of entry " + std::to_string(r)},
                          {"author", "Author"},
                          {"url", "http://127.0.0.1/e/" + std::to_string(r)},
                          {"created", "2014-05-10T20:00:00Z"},
                          {"updated", "2014-05-11T08:30:00Z"},
                          {"likes", r % 100},
                          {"score", r * 0.5},
                          {"media", media}};
}

}  // namespace bench
