/*
 * Checks the pending changes of a context before they are saved and collects every problem rather
 * than stopping at the first one. Inserted and updated objects that are not deleted have their
 * persistent attributes checked for required values and for value types, and their required
 * relationships checked for being non-empty. Deleted objects are checked against Deny delete
 * rules. The collected errors are reported as one error, or as a combined error that carries each
 * error's description.
 */
#include "platform/store/context_internal.h"
#include "platform/store/errors.h"

namespace store {

bool ContextOps::validate(ManagedObjectContext& c, base::Error* error) {
  std::vector<base::Error> errors;
  auto add = [&](std::int64_t code, const ManagedObject& o, const std::string& key,
                 const std::string& what) {
    errors.push_back(base::Error(base::kCocoaErrorDomain, code,
                                 {{base::kLocalizedDescriptionKey, what},
                                  {kValidationKeyErrorKey, key},
                                  {kValidationObjectErrorKey, o.id_.URIRepresentation()}}));
  };
  // Inserted and updated lists are checked in turn; an object deleted after it was inserted or
  // updated is skipped.
  for (const auto* list : {&c.impl_->inserted, &c.impl_->updated}) {
    for (const auto& o : *list) {
      if (o->deleted_) continue;
      o->fire();
      for (const auto& a : o->entity_->attributes()) {
        if (a->isTransient()) continue;
        const base::Value& v = o->values_[a->index()];
        // A nil value passes when the attribute is optional, and it skips the type check either
        // way.
        if (v.isNil()) {
          if (!a->isOptional())
            add(kValidationMissingMandatoryPropertyError, *o, a->name(),
                a->name() + " is a required value.");
          continue;
        }
        bool ok = true;
        switch (a->type()) {
          case AttributeType::Integer16:
          case AttributeType::Integer32:
          case AttributeType::Integer64:
          case AttributeType::Boolean:
            // Integer and Boolean attributes accept either integer or boolean values, so true is
            // valid for an Integer32 attribute and 1 for a Boolean one.
            ok = v.isInteger() || v.isBool();
            break;
          case AttributeType::Decimal:
          case AttributeType::Double:
          case AttributeType::Float:
            ok = v.isNumber();
            break;
          case AttributeType::String:
            ok = v.isString();
            break;
          case AttributeType::Date:
            ok = v.isDate();
            break;
          case AttributeType::Binary:
            ok = v.isData();
            break;
        }
        if (!ok)
          add(kManagedObjectValidationError, *o, a->name(),
              "Unacceptable type of value for attribute: property = \"" + a->name() + "\"");
      }
      for (const auto& r : o->entity_->relationships()) {
        if (r->isOptional() || r->isTransient()) continue;
        // A to-many list is loaded first, so members that are only stored still count as present.
        bool empty = r->isToMany() ? (loadToMany(c, *o, *r), o->toMany()[r->slot()].empty())
                                   : !o->toOne()[r->slot()];
        if (empty)
          add(kValidationMissingMandatoryPropertyError, *o, r->name(),
              r->name() + " is a required value.");
      }
    }
  }
  for (const auto& o : c.impl_->deleted) {
    for (const auto& r : o->entity_->relationships()) {
      if (r->deleteRule() != DeleteRule::Deny) continue;
      std::vector<ManagedObjectID> related;
      if (r->isToMany()) {
        loadToMany(c, *o, *r);
        related = o->toMany()[r->slot()];
      } else if (o->toOne()[r->slot()]) {
        related.push_back(o->toOne()[r->slot()]);
      }
      // The break limits this to one error per relationship. A related object that is not
      // registered in this context counts as still present.
      for (const auto& id : related) {
        auto d = lookup(c, id);
        if (!d || !d->deleted_) {
          add(kValidationRelationshipDeniedDeleteError, *o, r->name(),
              "The object cannot be deleted while " + r->name() + " is not empty.");
          break;
        }
      }
    }
  }
  if (errors.empty()) return true;
  // false is returned even when the caller passes no error pointer.
  if (error) {
    if (errors.size() == 1) {
      *error = errors.front();
    } else {
      base::Array details;
      for (const auto& e : errors) details.push_back(e.localizedDescription());
      *error =
          base::Error(base::kCocoaErrorDomain, kValidationMultipleErrorsError,
                      {{base::kLocalizedDescriptionKey, "Multiple validation errors occurred."},
                       {kDetailedErrorsKey, base::Value(details)}});
    }
  }
  return false;
}

}  // namespace store
