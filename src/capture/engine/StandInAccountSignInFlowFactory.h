#pragma once

#include "capture/engine/AccountSignInFlowFactory.h"

#include <utility>
#include <vector>

namespace framewell {

// The sign-in flows until the account client provides its own: each flow
// stays idle and keeps the setup it was built from; the factory records every
// setup in order, so the engine's choices can be seen. Main thread only.
class StandInAccountSignInFlowFactory final : public AccountSignInFlowFactory {
public:
    class Flow final : public AccountSignInFlow {
    public:
        explicit Flow(AccountSignInFlowSetup flowSetup) : setup(std::move(flowSetup)) {}
        QString phase() const override { return QStringLiteral("idle"); }
        const AccountSignInFlowSetup setup;
    };

    std::shared_ptr<AccountSignInFlow> makeSignInFlow(AccountSignInFlowSetup setup) override {
        setups.push_back(setup);
        return std::make_shared<Flow>(std::move(setup));
    }

    std::vector<AccountSignInFlowSetup> setups;
};

}  // namespace framewell
