// The bases of the common-layout import benchmark: the same host in either layout of its
// three host files, made through the engine's Create in that layout.
#pragma once

#include <filesystem>

#include "recman/recman.h"

namespace bench {

// A new base under root of count messages (at least one per forum) with the host's option
// files and its three host files in layout: recman's own (BBSVBL.DAT, GALMHS.DAT,
// GALMSG.DAT) or the common one (BBSVBL.db, GALMHS.db, GALMSG.db, no .DAT). Each message
// is as long as pelrix posts one: the fixed part, the text room of 16,384 bytes, the text.
std::filesystem::path layout_base(const std::filesystem::path& root, int count,
                                  recman::FileLayout layout);

}  // namespace bench
