#pragma once

#include "platform/compute/ComputePipeline.h"

#include <memory>
#include <string_view>
#include <vector>

namespace framewell::platform::compute {

// The pipelines of a program, in the order their names were asked for.
class ComputeProgram {
public:
    explicit ComputeProgram(std::vector<std::shared_ptr<const ComputePipeline>> pipelines)
        : pipelines_(std::move(pipelines)) {}

    const std::vector<std::shared_ptr<const ComputePipeline>>& pipelines() const { return pipelines_; }
    std::shared_ptr<const ComputePipeline> pipeline(std::string_view name) const {
        for (const auto& pipeline : pipelines_) {
            if (pipeline->name() == name) {
                return pipeline;
            }
        }
        return nullptr;
    }

private:
    std::vector<std::shared_ptr<const ComputePipeline>> pipelines_;
};

}  // namespace framewell::platform::compute
