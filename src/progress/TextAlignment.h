#pragma once

namespace ridgemark::progress {

// Horizontal alignment of a caption.
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// Vertical layout of a caption.
enum class TTextLayout { tlTop, tlCenter, tlBottom };

}  // namespace ridgemark::progress
