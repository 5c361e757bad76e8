#pragma once

#include <cstdint>

namespace store {

// Domain of errors that carry SQLite's own result codes, and of the store's
// low-level failures (open, save, other operations).
inline constexpr const char* kSQLiteErrorDomain = "NSSQLiteErrorDomain";

// Codes in base::kCocoaErrorDomain unless said otherwise.
// A store file that is damaged or cut short (its metadata or schema cannot be read).
inline constexpr std::int64_t kFileReadCorruptFileError = 259;
inline constexpr std::int64_t kManagedObjectValidationError = 1550;
inline constexpr std::int64_t kValidationMultipleErrorsError = 1560;
inline constexpr std::int64_t kValidationMissingMandatoryPropertyError = 1570;
inline constexpr std::int64_t kValidationRelationshipDeniedDeleteError = 1600;
inline constexpr std::int64_t kManagedObjectReferentialIntegrityError = 133000;
inline constexpr std::int64_t kManagedObjectExternalRelationshipError = 133010;
inline constexpr std::int64_t kManagedObjectMergeError = 133020;
inline constexpr std::int64_t kPersistentStoreInvalidTypeError = 134000;
inline constexpr std::int64_t kPersistentStoreTypeMismatchError = 134010;
inline constexpr std::int64_t kPersistentStoreIncompatibleSchemaError = 134020;
inline constexpr std::int64_t kPersistentStoreSaveError = 134030;  // kSQLiteErrorDomain
inline constexpr std::int64_t kPersistentStoreIncompleteSaveError = 134040;
inline constexpr std::int64_t kStoreGeneralError = 134060;
inline constexpr std::int64_t kPersistentStoreOperationError = 134070;  // kSQLiteErrorDomain
inline constexpr std::int64_t kPersistentStoreOpenError = 134080;       // kSQLiteErrorDomain
inline constexpr std::int64_t kPersistentStoreIncompatibleVersionHashError = 134100;
inline constexpr std::int64_t kMigrationError = 134110;
inline constexpr std::int64_t kMigrationMissingSourceModelError = 134130;

// User-info keys of store errors.
inline constexpr const char* kAffectedObjectsErrorKey = "NSAffectedObjectsErrorKey";
inline constexpr const char* kValidationKeyErrorKey = "NSValidationErrorKey";
inline constexpr const char* kValidationObjectErrorKey = "NSValidationErrorObject";
inline constexpr const char* kDetailedErrorsKey = "NSDetailedErrors";
inline constexpr const char* kPersistentStoreSaveConflictsErrorKey = "conflictList";
inline constexpr const char* kSQLiteErrorCodeKey = "NSSQLiteErrorCode";
inline constexpr const char* kFilePathErrorKey = "NSFilePath";

}  // namespace store
