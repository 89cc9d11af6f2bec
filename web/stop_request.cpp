#include "stop_request.h"

#include <utility>

void StopRequest::connect(std::function<void()> deliver) {
  const std::lock_guard lock(mu_);
  deliver_ = std::move(deliver);
}

void StopRequest::disconnect() {
  const std::lock_guard lock(mu_);
  deliver_ = nullptr;
}

void StopRequest::request() {
  // Delivered under the lock: disconnect() waits for a delivery under way.
  const std::lock_guard lock(mu_);
  if (deliver_) deliver_();
}
