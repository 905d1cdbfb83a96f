/*
 * Reads a volume's status for waiters and grows a volume in place. The size rule is checked twice
 * from the same attribute change: once while planning, where a value not yet known passes, and
 * again just before the resize request, where a missing value is an error. Both checks read sizes
 * through one conversion and share the wording of the refusal.
 */
#include "kestrane/compute/volume_steps.h"

#include <fmt/format.h>

#include <optional>

#include "common/log.h"
#include "kestrane/ambiguous_write.h"
#include "kestrane/diag.h"
#include "kestrane/status_refresh.h"

namespace kestrane {

std::function<tf::RefreshResult<api::Volume>()> volumeStateRefresh(const api::Client& client,
                                                                   const kx::Context& ctx,
                                                                   const std::string& id) {
  return statusRefresh<api::Volume>(client, ctx, id, "Volume", api::getVolume, api::volumestatus::String);
}

namespace {

// An unset size reads as 0, as any unset attribute does; an unknown one has no value yet.
std::optional<int64_t> sizeValue(const tf::Value& v) {
  if (v.isNull()) return 0;
  // Unknown and non-numeric values give nullopt, not 0, so callers can tell a missing value from
  // an unset one.
  if (!v.isKnown() || v.type() != tf::Type::number()) return std::nullopt;
  return v.asNumber().toInt64();
}

std::string shrinkRefusal(int64_t newSize, int64_t oldSize) {
  return fmt::format("expected new disk size ({}) to be bigger than old disk size ({})", newSize, oldSize);
}

}  // namespace

tf::Diagnostics refuseShrinkInPlan(const tf::ResourceData& d, const std::string& key) {
  tf::Diagnostics diags;
  // A resource still to be created has no volume that could shrink.
  if (d.isNewResource()) return diags;
  auto [oldValue, newValue] = d.getChange(key);
  const auto oldSize = sizeValue(oldValue), newSize = sizeValue(newValue);
  // Going from 20 to 10 is refused; 20 to 20 passes. With either side unknown the check stays
  // silent and leaves the decision to resizeKestraneVolume.
  if (oldSize && newSize && *newSize < *oldSize)
    diags.addError(shrinkRefusal(*newSize, *oldSize), "", {tf::PathStep::attribute(key)});
  return diags;
}

tf::Diagnostics resizeKestraneVolume(const kx::Context& ctx, const tf::ResourceData& d,
                                     const api::Client& client, const std::string& volumeId,
                                     const std::string& key) {
  kx::logf("[DEBUG] Checking size change parameters");
  auto [oldValue, newValue] = d.getChange(key);
  tf::Diagnostics diags;
  const auto oldSize = sizeValue(oldValue);
  const auto newSize = sizeValue(newValue);
  if (!oldSize) diags.addError("expected type of old disk size to be Integer");
  if (!newSize) diags.addError("expected type of new disk size to be Integer");
  if (oldSize && newSize && *newSize < *oldSize) diags.addError(shrinkRefusal(*newSize, *oldSize));
  // Past this return both optionals hold a value, which the dereferences below rely on.
  if (diags.hasError()) return diags;

  kx::logf("[INFO] Resizing volume {} from {} to {}", volumeId, *oldSize, *newSize);
  api::VolumeNewSize size{.From = static_cast<uint32_t>(*oldSize), .To = static_cast<uint32_t>(*newSize)};
  // The callbacks send the resize, read the volume back, and judge by its size whether the resize
  // took effect.
  auto r = actOnce<api::Volume>(
      ctx, fmt::format("resize of volume {} to {}", volumeId, size.To),
      [&] { return api::resizeVolume(client, ctx, volumeId, size); },
      [&](const kx::Context& c) { return api::getVolume(client, c, volumeId); },
      [&](const api::Volume& v) { return v.Size == size.To; });
  if (!r) return kestraneFromErrList(r.error());
  return {};
}

}  // namespace kestrane
