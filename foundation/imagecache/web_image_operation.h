#pragma once

// Something started for a caller of the image loaders that the caller may
// stop. Main thread.
class WebImageOperation {
 public:
  virtual ~WebImageOperation() = default;
  virtual void cancel() = 0;
};
