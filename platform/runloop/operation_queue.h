#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/dispatch_queue.h"

namespace rl {

class OperationQueue;

// A unit of work for an OperationQueue. Subclass and override main() for
// synchronous work, or override start() and isAsynchronous() for work that
// ends later: call markExecuting(true) when it begins and markFinished()
// when done (from any thread). Any thread may call the public operations.
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  enum class QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // Called by the queue on a pool thread. The default runs main() unless
  // cancelled, then finishes.
  virtual void start();
  virtual void main() {}
  // True when the operation finishes on its own after start() returns.
  virtual bool isAsynchronous() const { return false; }

  // Marks the operation cancelled; the queue still starts it (start() then
  // finishes at once) unless it has not begun, in which case its slot is
  // freed when it is reached.
  virtual void cancel();
  bool isCancelled() const;
  bool isExecuting() const;
  bool isFinished() const;
  // Ready when every dependency has finished.
  bool isReady() const;

  void addDependency(const std::shared_ptr<Operation>& op);
  QueuePriority queuePriority() const;
  // Only effective before the operation is added to a queue.
  void setQueuePriority(QueuePriority priority);
  // Runs (on the finishing thread) once the operation has finished.
  void setCompletionBlock(std::function<void()> block);
  // Waits (blocking) until finished.
  void waitUntilFinished();

  // State changes announced to observers under "isExecuting"/"isFinished".
  using Observer = std::function<void(const std::string& key)>;
  void addObserver(Observer observer);

 protected:
  void markExecuting(bool executing);
  void markFinished();

 private:
  struct State;
  std::shared_ptr<State> state_;
  friend class OperationQueue;
};

// Runs a block.
class BlockOperation : public Operation {
 public:
  explicit BlockOperation(std::function<void()> block);
  static std::shared_ptr<BlockOperation> make(std::function<void()> block);
  void main() override;

 private:
  std::function<void()> block_;
};

// Runs operations on the thread pool, at most maxConcurrentOperationCount
// at once, the ready one with the highest priority first (then in order of
// addition). Any thread.
class OperationQueue {
 public:
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // the pool decides

  OperationQueue();
  // Cancels what has not started and waits for what runs.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Adding an operation twice, or one that is finished, throws base::Exception
  // (kInvalidArgumentException).
  void addOperation(const std::shared_ptr<Operation>& op);
  void addOperation(std::function<void()> block);

  int maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(int count);
  void setSuspended(bool suspended);
  bool isSuspended() const;
  void cancelAllOperations();
  // Blocks until every operation added so far has finished.
  void waitUntilAllOperationsAreFinished();
  std::vector<std::shared_ptr<Operation>> operations() const;
  std::size_t operationCount() const;
  void setName(std::string name);
  std::string name() const;

  // The queue of the main thread: width 1, on the main dispatch queue.
  static OperationQueue& mainQueue();

 private:
  struct State;
  std::shared_ptr<State> state_;
  friend class Operation;
};

}  // namespace rl
