// Key values as a person reads them in recman dump: texts quoted, numbers in decimal,
// dates and times in their usual forms, anything else as hex.
#pragma once

#include <cstdint>
#include <string>

#include "tools/engine_file.h"

namespace recman_tools {

// The value of one key segment, whose bytes (segment.length of them) start at bytes.
std::string segment_text(const SegmentStat& segment, const std::uint8_t* bytes);

}  // namespace recman_tools
