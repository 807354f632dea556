#include "platform/FilePanels.h"

#include <QFileDialog>

namespace framewell::platform {

namespace {

// "JSON (*.json)" style filter for the panel's type list.
QString nameFilter(const QStringList& suffixes) {
    QStringList patterns;
    for (const QString& suffix : suffixes) {
        patterns.append(QStringLiteral("*.") + suffix);
    }
    return suffixes.isEmpty() ? QString() : QStringLiteral("%1 (%2)").arg(suffixes.front().toUpper(), patterns.join(u' '));
}

std::optional<QString> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    return chosen.front();
}

class QtFilePanels final : public FilePanels {
public:
    std::optional<QString> runSavePanel(const SaveRequest& request) override {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.suffixes.isEmpty()) {
            dialog.setNameFilter(nameFilter(request.suffixes));
            dialog.setDefaultSuffix(request.suffixes.front());
        }
        dialog.selectFile(request.suggestedName);
        return run(dialog);
    }

    std::optional<QString> runOpenPanel(const OpenRequest& request) override {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!request.suffixes.isEmpty()) {
            dialog.setNameFilter(nameFilter(request.suffixes));
        }
        return run(dialog);
    }
};

}  // namespace

FilePanels& FilePanels::system() {
    static QtFilePanels panels;
    return panels;
}

}  // namespace framewell::platform
