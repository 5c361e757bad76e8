/*
 * Builds transaction items and transactions, and keeps each transaction's items keyed by product
 * code. The item factory refuses an empty code or name, while transactions accept any id.
 * addItemWithCode creates the item first and adds it only on success, so an invalid item is logged
 * and dropped without touching the transaction.
 */
#include "sdk/analytics/transaction.h"

#include "sdk/analytics/ana_log.h"

namespace {
constexpr const char* kTransactionUnit = "ANATransaction";
}

// Only emptiness is checked. Price and quantity are taken as given, including zero or negative
// values.
std::shared_ptr<ANATransactionItem> ANATransactionItem::itemWithCode(
    const std::string& code, const std::string& name, std::optional<std::string> category,
    std::int64_t priceMicros, std::int32_t quantity) {
  if (code.empty()) {
    ANA_ERROR("ANATransactionItem",
              "Cannot create a transaction item with nil or empty productCode.");
    return nullptr;
  }
  if (name.empty()) {
    ANA_ERROR("ANATransactionItem",
              "Cannot create a transaction item with nil or empty productName.");
    return nullptr;
  }
  return std::make_shared<ANATransactionItem>(code, name, std::move(category), priceMicros,
                                              quantity);
}

ANATransactionItem::ANATransactionItem(std::string code, std::string name,
                                       std::optional<std::string> category,
                                       std::int64_t priceMicros, std::int32_t quantity)
    : productCode_(std::move(code)),
      productName_(std::move(name)),
      productCategory_(std::move(category)),
      priceMicros_(priceMicros),
      quantity_(quantity) {}

std::shared_ptr<ANATransaction> ANATransaction::transactionWithId(const std::string& transactionId,
                                                                  const std::string& affiliation) {
  return std::make_shared<ANATransaction>(transactionId, affiliation);
}

ANATransaction::ANATransaction(std::string transactionId, std::string affiliation)
    : transactionId_(std::move(transactionId)), affiliation_(std::move(affiliation)) {}

void ANATransaction::addItem(const std::shared_ptr<ANATransactionItem>& item) {
  if (!item) {
    ANA_ERROR(kTransactionUnit, "Item productCode must not be nil.");
    return;
  }
  // Items are keyed by code, so adding a second item with the same code replaces the first: two
  // "A1" items leave one.
  mutableItems_[item->productCode()] = item;
}

void ANATransaction::addItemWithCode(const std::string& code, const std::string& name,
                                     std::optional<std::string> category, std::int64_t priceMicros,
                                     std::int32_t quantity) {
  // A null result from the factory has already been logged, so addItem is skipped and no second
  // error is written.
  if (auto item =
          ANATransactionItem::itemWithCode(code, name, std::move(category), priceMicros, quantity))
    addItem(item);
}

std::vector<std::shared_ptr<ANATransactionItem>> ANATransaction::items() const {
  std::vector<std::shared_ptr<ANATransactionItem>> out;
  // std::map iterates in ascending code order, so the vector comes out sorted by code. It holds
  // the same shared pointers, so changes made through it show in the transaction.
  for (const auto& [code, item] : mutableItems_) out.push_back(item);
  return out;
}
