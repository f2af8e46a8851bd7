/*
 * Builds a label that behaves just as TCustomLabel does.
 */
#include "progress/CyLabel.h"

namespace ridgemark::progress {

TcyLabel::TcyLabel(QWidget* AOwner) : TCustomLabel(AOwner) {}

}  // namespace ridgemark::progress
