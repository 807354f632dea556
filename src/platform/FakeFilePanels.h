#pragma once

#include "platform/FilePanels.h"

#include <deque>
#include <vector>

namespace framewell::platform {

// Panels that answer from a script, in order, and keep every request; an
// empty script answers as a cancelled panel.
class FakeFilePanels final : public FilePanels {
public:
    std::optional<QString> runSavePanel(const SaveRequest& request) override {
        saveRequests.push_back(request);
        return next(saveAnswers);
    }
    std::optional<QString> runOpenPanel(const OpenRequest& request) override {
        openRequests.push_back(request);
        return next(openAnswers);
    }

    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> openAnswers;
    std::vector<SaveRequest> saveRequests;
    std::vector<OpenRequest> openRequests;

private:
    static std::optional<QString> next(std::deque<std::optional<QString>>& answers) {
        if (answers.empty()) {
            return std::nullopt;
        }
        std::optional<QString> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

}  // namespace framewell::platform
