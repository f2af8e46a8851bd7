#pragma once

#include "platform/Messages.h"

#include <iosfwd>

namespace ridgemark::platform {

// Messages for a run without a display: each text goes to the error stream and the run
// goes on at once, so a batch job never waits for a box that nobody can see. A question
// is answered No and a file dialog is cancelled. Every line written begins with the program's
// name.
class ConsoleMessages final : public Messages {
public:
    explicit ConsoleMessages(std::ostream& out);
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    void reportError(const std::string& text) override;
    void reportErrorAtOnce(const std::string& text) override { reportError(text); }
    void explain(const std::string& text) override;
    void processPendingMessages() override;
    std::optional<std::string> runFileDialog(QFileDialog& dialog) override;

private:
    std::ostream& out_;
};

}  // namespace ridgemark::platform
