#pragma once

#include "platform/Messages.h"

namespace ridgemark::platform {

// Messages as Qt dialogs, for a desktop.
class DialogMessages final : public Messages {
public:
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    void reportError(const std::string& text) override;
    void processPendingMessages() override;
    std::optional<std::string> runFileDialog(QFileDialog& dialog) override;
};

}  // namespace ridgemark::platform
