// Points this test process at a sandbox, for procedures run in-process.
#pragma once

#include <memory>
#include <vector>

#include "sandbox.h"
#include "scoped_env.h"

namespace harness {

class SandboxEnvironment {
 public:
  explicit SandboxEnvironment(const Sandbox& box) {
    const RunOptions o = box.options();
    for (const auto& [name, value] : o.env)
      vars_.push_back(std::make_unique<ScopedEnv>(name, value));
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

}  // namespace harness
