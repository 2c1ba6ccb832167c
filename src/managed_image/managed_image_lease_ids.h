#pragma once

#include <string>
#include <string_view>

// Lease ids that carry their own proof of issue: in the text form of a
// version 4 UUID, 60 random bits and a 62-bit keyed hash of the image's
// asset id and those bits, under a key drawn once per process. A lease given
// back needs no record to be told from one never issued, so an image's
// record holds only its active leases however many leases were retained and
// released while it lived (an unchanged live region retains and releases
// one every frame).
namespace velquist_lib::commands::managed_image {

// A fresh lease id for the asset. Thread-safe.
std::string new_managed_image_lease_id(std::string_view asset_id);

// True when `lease_id` is, in its exact lower-case text, an id that
// new_managed_image_lease_id gave for this asset in this process.
bool managed_image_lease_id_issued(std::string_view asset_id, std::string_view lease_id);

}  // namespace velquist_lib::commands::managed_image
