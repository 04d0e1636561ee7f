// Shared check of the launcher's XML file targets: what a load left out of the
// input is kept beside it, as the input itself, once.
#pragma once

#include <cstdlib>
#include <tinyxml2.h>

#include "launcher/core/xml_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

// Call after the input at path was loaded and saved back, with the work folder
// cleared before the input was written.
inline void CheckKeptCopy(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const std::string_view input = Text(data, size);
    // Two elements side by side at the top: the launcher reads the first only.
    tinyxml2::XMLDocument document;
    const bool secondElement = document.Parse(input.data(), input.size()) == tinyxml2::XML_SUCCESS &&
                               document.FirstChildElement() &&
                               document.FirstChildElement()->NextSiblingElement();
    const std::optional<std::string> copy = ReadFile(XmlFileCopyPath(path, 0).string());
    if (secondElement && !copy) std::abort();
    if (copy && *copy != input) std::abort();
    // The saved file reads in full: no second copy.
    if (ReadFile(XmlFileCopyPath(path, 1).string())) std::abort();
}

} // namespace fuzz
