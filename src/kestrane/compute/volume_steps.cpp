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

tf::Diagnostics resizeKestraneVolume(const kx::Context& ctx, const tf::ResourceData& d,
                                     const api::Client& client, const std::string& volumeId,
                                     const std::string& key) {
  kx::logf("[DEBUG] Checking size change parameters");
  auto [oldValue, newValue] = d.getChange(key);
  // An unset size reads as 0, as any unset attribute does.
  auto integer = [](const tf::Value& v) -> std::optional<int64_t> {
    if (v.isNull()) return 0;
    if (!v.isKnown() || v.type() != tf::Type::number()) return std::nullopt;
    return v.asNumber().toInt64();
  };
  tf::Diagnostics diags;
  const auto oldSize = integer(oldValue);
  const auto newSize = integer(newValue);
  if (!oldSize) diags.addError("expected type of old disk size to be Integer");
  if (!newSize) diags.addError("expected type of new disk size to be Integer");
  if (oldSize && newSize && *newSize < *oldSize)
    diags.addError(
        fmt::format("expected new disk size ({}) to be bigger than old disk size ({})", *newSize, *oldSize));
  if (diags.hasError()) return diags;

  kx::logf("[INFO] Resizing volume {} from {} to {}", volumeId, *oldSize, *newSize);
  api::VolumeNewSize size{.From = static_cast<uint32_t>(*oldSize), .To = static_cast<uint32_t>(*newSize)};
  auto r = actOnce<api::Volume>(
      ctx, fmt::format("resize of volume {} to {}", volumeId, size.To),
      [&] { return api::resizeVolume(client, ctx, volumeId, size); },
      [&](const kx::Context& c) { return api::getVolume(client, c, volumeId); },
      [&](const api::Volume& v) { return v.Size == size.To; });
  if (!r) return kestraneFromErrList(r.error());
  return {};
}

}  // namespace kestrane
