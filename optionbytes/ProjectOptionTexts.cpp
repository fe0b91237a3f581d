/*
 * Holds the two shared project option texts and converts a project's 20 option bytes to and from
 * hex text, counting whole digit pairs only.
 */
#include "optionbytes/ProjectOptionTexts.h"

#include <algorithm>
#include <vector>

#include "core/HexText.h"
#include "core/OptionLayouts.h"

fw::Text g_projectOptionText;
fw::Text g_projectOptionText2;

fw::Text ProjectOptionTextOf(const ProjectOptionBytes& bytes) { return BytesToHex(bytes); }

void StoreProjectOptionText(fw::TextView text, ProjectOptionBytes& bytes) {
    // Decoded into a temporary first: only whole digit pairs of the text count.
    std::vector<uint8_t> decoded(std::min(text.size() / 2, bytes.size()));
    HexToBytes(text.substr(0, decoded.size() * 2), decoded.data(), decoded.size());
    std::copy(decoded.begin(), decoded.end(), bytes.begin());
}

ProjectOptionBytes ErasedProjectOptionBytes() {
    ProjectOptionBytes bytes;
    bytes.fill(0xFF);
    return bytes;
}

bool SameProjectOptionLayout(uint8_t family, uint8_t other) {
    // Compares layout addresses, so two families match only when both map to the same layout
    // object.
    return &ProjectLayoutOf(family) == &ProjectLayoutOf(other);
}
