// SPDX-License-Identifier: GPL-3.0-or-later
// People as a user's library meets them: each group photo with five copies of it changed as
// libraries hold photos (half size, JPEG quality 20, mirrored, darker, cropped), every face
// found and grouped into people at the face model's thresholds.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/Picture.h"

namespace quillmere::bench {

// Prints how the faces group: every face kept with its own copies, no two faces of one
// picture in one person, how many people hold more than one face of the photos; ends with
// "ratio" lines. The grouping's cosine and quality are the model's unless given.
void printPeopleQuality(const std::vector<Picture>& photos, const std::filesystem::path& faceModel,
                        std::optional<float> cosine = std::nullopt,
                        std::optional<float> quality = std::nullopt);

}  // namespace quillmere::bench
