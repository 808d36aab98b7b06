/*
 * Holds one process-wide set of services behind a mutex and hands out copies, so a slow call
 * through a copy does not keep the lock.
 */
#include "bridge/bridge_services.h"

#include <mutex>
#include <utility>

namespace vo {

namespace {

std::mutex& services_lock() {
  static std::mutex lock;
  return lock;
}

BridgeServices& installed_services() {
  static BridgeServices services;
  return services;
}

}  // namespace

void set_bridge_services(BridgeServices services) {
  std::lock_guard guard(services_lock());
  installed_services() = std::move(services);
}

BridgeServices bridge_services() {
  std::lock_guard guard(services_lock());
  return installed_services();
}

}  // namespace vo
