// A workflow's view of the envelope for tests that queue nothing.
#pragma once

#include <string>
#include <vector>

#include "tpa/sdk/state.h"

namespace tpa::test {

class NoQueues final : public sdk::SDKState {
 public:
  void DeQueAdapters(const std::vector<json::RawValue>&) override {}
  void DeQueStages(const std::vector<std::string>&) override {}
  void QueueUpAdapters(const std::vector<json::RawValue>&) override {}
  void QueueUpStages(const std::vector<std::string>&) override {}
};

}  // namespace tpa::test
