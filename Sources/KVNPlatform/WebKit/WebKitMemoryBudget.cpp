/*
 * Builds a budget from the web context's current limit, creating that context if none exists yet.
 */
#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"

#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"

namespace kvn {

std::shared_ptr<WebKitMemoryBudget> WebKitMemoryBudget::atContextLimit() {
  return std::make_shared<WebKitMemoryBudget>(WebKitLimitedWebContext::limit());
}

}  // namespace kvn
