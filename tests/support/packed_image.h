// The packed image of a content, as the close path must write it: magic,
// unpacked length, and the stream zlib's one-shot compress2 makes at `level`
// (empty when compress2 refuses the level).
#pragma once

#include <vector>

#include "platform/types.h"

std::vector<BYTE> PackedImage(const std::vector<BYTE>& content, LONG level = 9);
