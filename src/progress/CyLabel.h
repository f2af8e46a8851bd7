#pragma once

#include "progress/CustomLabel.h"

namespace ridgemark::progress {

// The component pack's label: the label base's plain caption, without bevels.
class TcyLabel : public TCustomLabel {
    Q_OBJECT

public:
    explicit TcyLabel(QWidget* AOwner);
};

}  // namespace ridgemark::progress
