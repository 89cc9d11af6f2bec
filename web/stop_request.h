// A stop that another thread asks for (on Windows, the standard-input watcher when the service
// host closes the pipe), delivered to the gateway while it runs and to nobody once it has gone,
// however the two meet: the watcher holds this object, never the gateway.
#pragma once

#include <functional>
#include <mutex>

class StopRequest {
 public:
  // Each request() from now on calls `deliver` (on the requesting thread), until disconnect().
  void connect(std::function<void()> deliver);
  // Once it returns, no call of `deliver` runs or will come: the receiver may go.
  void disconnect();
  // Any thread, any time.
  void request();

 private:
  std::mutex mu_;
  std::function<void()> deliver_;
};
