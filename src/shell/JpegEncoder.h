#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace ridgemark::shell {

// Encodes a picture as the bytes of a JPEG file with libjpeg-turbo. Grey pictures (such as a
// finger image) are encoded in grey, others in colour. Without a quality the encoder's
// default settings apply. Throws std::runtime_error when the picture cannot be encoded.
std::string encodeJpeg(const QImage& picture, std::optional<int> quality = std::nullopt);

}  // namespace ridgemark::shell
