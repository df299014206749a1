// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PeopleQuality.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/FaceFinding.h"
#include "faces/FaceFinder.h"
#include "people/FaceGrouping.h"
#include "platform/ImageCodec.h"

namespace quillmere::bench {
namespace {

// A face's box in 0..1 of the original photo: left, top, right, bottom.
using Box = std::array<float, 4>;

struct Change {
  const char* name;
  Picture picture;
  Box (*back)(const Box&, const Picture& original);  // a box of the copy in the original
};

Box same(const Box& box, const Picture&) {
  return box;
}
Box unmirror(const Box& box, const Picture&) {
  return {1 - box[2], box[1], 1 - box[0], box[3]};
}
// The cropped copy leaves out 10 % on the left, 12 % at the top and 5 % at the bottom.
Box uncrop(const Box& box, const Picture&) {
  const auto x = [](float v) { return 0.10f + v * 0.90f; };
  const auto y = [](float v) { return 0.12f + v * 0.83f; };
  return {x(box[0]), y(box[1]), x(box[2]), y(box[3])};
}

std::vector<Change> changes(const Picture& photo) {
  std::vector<Change> out;
  out.push_back({"as it is", photo, same});
  if (auto half = ImageCodec::resize(photo, photo.width / 2, photo.height / 2))
    out.push_back({"half size", std::move(*half), same});
  if (auto bytes = ImageCodec::encodeJpeg(photo, 20))
    if (auto decoded = ImageCodec::decode(*bytes))
      out.push_back({"JPEG quality 20", std::move(*decoded), same});
  Picture mirrored = photo, darker = photo;
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x)
      for (int c = 0; c < 3; ++c)
        mirrored.rgb[(std::size_t(y) * photo.width + x) * 3 + c] =
            photo.rgb[(std::size_t(y) * photo.width + photo.width - 1 - x) * 3 + c];
  for (auto& value : darker.rgb) value = static_cast<std::uint8_t>(value * 0.45);
  out.push_back({"mirrored", std::move(mirrored), unmirror});
  out.push_back({"darker", std::move(darker), same});
  const ImageCodec::Rect cut{photo.width / 10, photo.height * 12 / 100, photo.width * 9 / 10,
                             photo.height * 83 / 100};
  if (auto cropped = ImageCodec::region(photo, cut, std::max(cut.width, cut.height)))
    out.push_back({"cropped", std::move(*cropped), uncrop});
  return out;
}

float iou(const Box& a, const Box& b) {
  const float w = std::max(0.0f, std::min(a[2], b[2]) - std::max(a[0], b[0]));
  const float h = std::max(0.0f, std::min(a[3], b[3]) - std::max(a[1], b[1]));
  const float common = w * h;
  const float either = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - common;
  return either > 0 ? common / either : 0;
}

Box boxOf(const FaceRecord& face) {
  return {face.box[0].x, face.box[0].y, face.box[1].x, face.box[1].y};
}

}  // namespace

void printPeopleQuality(const std::vector<Picture>& photos, const std::filesystem::path& faceModel,
                        std::optional<float> cosine, std::optional<float> quality) {
  FaceFinder finder(faceModel);
  auto settings = FaceFinding::open(true, faceModel).grouping();
  if (cosine) settings.cosine = *cosine;
  if (quality) settings.quality = *quality;
  std::vector<Library::StoredFace> faces;
  std::vector<std::optional<int>> whose;  // the original face a face is a copy of
  int originals = 0, copies = 0, copiesFound = 0;
  for (std::size_t p = 0; p < photos.size(); ++p) {
    std::vector<Box> own;
    const auto looks = changes(photos[p]);
    for (std::size_t c = 0; c < looks.size(); ++c) {
      const auto found = finder.find(looks[c].picture);
      for (const auto& face : found.faces) {
        const Box box = looks[c].back(boxOf(face), photos[p]);
        std::optional<int> original;
        if (c == 0) {
          original = originals + static_cast<int>(own.size());
          own.push_back(box);
        } else {
          for (std::size_t k = 0; k < own.size(); ++k)
            if (iou(own[k], box) >= 0.5f) original = originals + static_cast<int>(k);
        }
        faces.push_back({.id = static_cast<std::int64_t>(faces.size() + 1),
                         .fileID = static_cast<std::int64_t>(p * 10 + c + 1),
                         .quality = face.quality,
                         .box = box,
                         .vector = face.vector});
        whose.push_back(original);
      }
      if (c == 0) continue;
      copies += static_cast<int>(own.size());
      for (std::size_t k = 0; k < own.size(); ++k)
        if (std::ranges::any_of(faces, [&](const auto& f) {
              return f.fileID == static_cast<std::int64_t>(p * 10 + c + 1) &&
                     whose[&f - faces.data()] == originals + static_cast<int>(k);
            }))
          ++copiesFound;
    }
    originals += static_cast<int>(own.size());
  }

  // The spreads the thresholds must fit: copies of one face, two faces of one photo, two
  // faces of different photos (which may be one person).
  float sameLeast = 1, photoMost = -1, othersMost = -1;
  for (std::size_t i = 0; i < faces.size(); ++i)
    for (std::size_t j = i + 1; j < faces.size(); ++j) {
      if (!whose[i] || !whose[j]) continue;
      float dot = 0;
      for (std::size_t d = 0; d < faces[i].vector.size(); ++d)
        dot += floatFromHalf(faces[i].vector[d]) * floatFromHalf(faces[j].vector[d]);
      if (*whose[i] == *whose[j])
        sameLeast = std::min(sameLeast, dot);
      else if (faces[i].fileID / 10 == faces[j].fileID / 10)
        photoMost = std::max(photoMost, dot);
      else
        othersMost = std::max(othersMost, dot);
    }
  std::printf(
      "cosines: copies of one face at least %.3f; two faces of one photo at most %.3f; "
      "of different photos at most %.3f; grouped at %.3f\n",
      sameLeast, photoMost, othersMost, settings.cosine);

  const auto placed = FaceGrouping::regrouped(faces, {}, settings);
  std::map<std::int64_t, std::int64_t> person;  // face id -> its person's key
  for (const auto& [face, key] : placed)
    if (key != 0) person[face] = key;
  std::map<int, std::set<std::int64_t>> peopleOf;  // original face -> the people its copies are in
  std::map<std::int64_t, std::set<int>> facesOf;   // person -> the original faces in it
  std::map<std::pair<std::int64_t, std::int64_t>, int> perPicture;  // (person, picture)
  int waiting = 0, sharing = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto at = person.find(faces[i].id);
    if (at == person.end()) {
      ++waiting;
      continue;
    }
    if (whose[i]) peopleOf[*whose[i]].insert(at->second);
    if (whose[i]) facesOf[at->second].insert(*whose[i]);
    if (++perPicture[{at->second, faces[i].fileID}] == 2) ++sharing;
  }
  const auto poor = std::ranges::count_if(
      faces, [&](const auto& face) { return face.quality < settings.quality; });
  int together = 0, merged = 0;
  for (int k = 0; k < originals; ++k)
    if (peopleOf[k].size() == 1) ++together;
  for (const auto& [key, held] : facesOf)
    if (held.size() > 1) ++merged;
  std::printf(
      "people: %d faces in %zu photos, %d of %d copies found again; %zu faces in %zu people, "
      "%d waiting (%td below the quality that forms people); faces kept with their copies in one "
      "person %d of %d; people holding two "
      "faces of one picture %d; people holding more than one face of the photos %d\n",
      originals, photos.size(), copiesFound, copies, faces.size(), facesOf.size(), waiting, poor,
      together, originals, sharing, merged);
  std::printf("ratio faces_in_one_person kept/all %.3f target >= 1.0\n",
              originals ? double(together) / originals : 1.0);
  std::printf("ratio one_picture_one_person pictures_shared %d target 0\n", sharing);
}

}  // namespace quillmere::bench
