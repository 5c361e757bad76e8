/*
 * Declares the two value types of e-commerce tracking. An item has a code, a name, an optional
 * category, a price in micros and a quantity. A transaction has an id, an affiliation, money
 * totals in micros, an optional currency and its items. Both are handed out as shared pointers,
 * and a transaction holds its items by pointer, so changing an item after adding it changes what
 * the transaction reports.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One purchased item of a transaction; money in micros.
class ANATransactionItem {
 public:
  // Null (with an error line) for an empty code or name.
  static std::shared_ptr<ANATransactionItem> itemWithCode(const std::string& code,
                                                          const std::string& name,
                                                          std::optional<std::string> category,
                                                          std::int64_t priceMicros,
                                                          std::int32_t quantity);
  ANATransactionItem(std::string code, std::string name, std::optional<std::string> category,
                     std::int64_t priceMicros, std::int32_t quantity);

  // There is no setter for the product code. It is the transaction's map key, and keeping it fixed
  // keeps key and item in step.
  const std::string& productCode() const { return productCode_; }
  const std::string& productName() const { return productName_; }
  void setProductName(std::string name) { productName_ = std::move(name); }
  const std::optional<std::string>& productCategory() const { return productCategory_; }
  void setProductCategory(std::optional<std::string> c) { productCategory_ = std::move(c); }
  // Micros are millionths of a currency unit: 2.50 is stored as 2500000.
  std::int64_t priceMicros() const { return priceMicros_; }
  void setPriceMicros(std::int64_t v) { priceMicros_ = v; }
  // A signed 32-bit count. Nothing in the class rejects zero or negative values.
  std::int32_t quantity() const { return quantity_; }
  void setQuantity(std::int32_t v) { quantity_ = v; }

 private:
  std::string productCode_;
  std::string productName_;
  std::optional<std::string> productCategory_;
  std::int64_t priceMicros_ = 0;
  std::int32_t quantity_ = 0;
};

// An e-commerce transaction with its items by product code; money in micros.
class ANATransaction {
 public:
  // Does no validation, so an empty id or affiliation is accepted.
  static std::shared_ptr<ANATransaction> transactionWithId(const std::string& transactionId,
                                                           const std::string& affiliation);
  ANATransaction(std::string transactionId, std::string affiliation);

  const std::string& transactionId() const { return transactionId_; }
  const std::string& affiliation() const { return affiliation_; }
  std::int64_t revenueMicros() const { return revenueMicros_; }
  void setRevenueMicros(std::int64_t v) { revenueMicros_ = v; }
  std::int64_t taxMicros() const { return taxMicros_; }
  void setTaxMicros(std::int64_t v) { taxMicros_ = v; }
  std::int64_t shippingMicros() const { return shippingMicros_; }
  void setShippingMicros(std::int64_t v) { shippingMicros_ = v; }
  const std::optional<std::string>& currencyCode() const { return currencyCode_; }
  void setCurrencyCode(std::optional<std::string> c) { currencyCode_ = std::move(c); }

  // Replaces an item with the same product code; an item without one is refused.
  void addItem(const std::shared_ptr<ANATransactionItem>& item);
  void addItemWithCode(const std::string& code, const std::string& name,
                       std::optional<std::string> category, std::int64_t priceMicros,
                       std::int32_t quantity);
  // The items in product code order.
  std::vector<std::shared_ptr<ANATransactionItem>> items() const;

 private:
  std::string transactionId_;
  std::string affiliation_;
  // Totals start at zero and are only what the setters store; they are never derived from the
  // items.
  std::int64_t revenueMicros_ = 0;
  std::int64_t taxMicros_ = 0;
  std::int64_t shippingMicros_ = 0;
  std::optional<std::string> currencyCode_;
  // An ordered map keyed by productCode: it keeps one item per code and iterates in code order.
  std::map<std::string, std::shared_ptr<ANATransactionItem>> mutableItems_;
};
