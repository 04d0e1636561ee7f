// Scenery textures for the 3D backgrounds, packed into their own archive.
#pragma once

#include "tools/qim/qim_writer.h"

#include <string>

namespace datakit {

bool AddTextures(qim::CQimWriter& archive, std::string* error);
void WriteTextureContactSheets(const std::string& dir);

} // namespace datakit
