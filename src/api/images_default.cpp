/*
 * Implements the image operations as methods of ImageOperations, which build the request path from
 * the images collection name and send it through core(). Listing and creating use the bare
 * collection, while the others add an id, and locking adds a further action segment. Replies are
 * decoded as image records and failures come back in the Result.
 */
#include "api/images_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(Image)
KX_RECORD_INSTANTIATE(ImageOptions)

static constexpr std::string_view kImageCollection = "images";

kx::Result<std::vector<api::Image>> ImageOperations::Images(const kx::Context& ctx) const {
  return apiGetCollection<api::Image>(ctx, core(), kImageCollection);
}

kx::Result<api::Image> ImageOperations::Image(const kx::Context& ctx, std::string_view id) const {
  // The api:: prefix matters: inside this class, plain Image names the method, not the record.
  return apiGet<api::Image>(ctx, core(), joinPath({kImageCollection, id}));
}

kx::Result<api::Image> ImageOperations::CreateImage(const kx::Context& ctx,
                                                    const api::ImageOptions& options) const {
  return apiPost<api::Image>(ctx, core(), kImageCollection, options);
}

kx::Result<api::Image> ImageOperations::UpdateImage(const kx::Context& ctx,
                                                    const api::ImageOptions& options) const {
  // The id comes from options.ID and goes into the path, so it must be set before the call.
  return apiPut<api::Image>(ctx, core(), joinPath({kImageCollection, options.ID}), options);
}

kx::Result<api::Image> ImageOperations::DestroyImage(const kx::Context& ctx, std::string_view id) const {
  return apiDelete<api::Image>(ctx, core(), joinPath({kImageCollection, id}));
}

kx::Result<api::Image> ImageOperations::LockImage(const kx::Context& ctx, std::string_view id) const {
  // A PUT without a body; for id "a1" the segments are images, a1 and lock_resource.
  return apiPut<api::Image>(ctx, core(), joinPath({kImageCollection, id, "lock_resource"}));
}

kx::Result<api::Image> ImageOperations::UnlockImage(const kx::Context& ctx, std::string_view id) const {
  return apiPut<api::Image>(ctx, core(), joinPath({kImageCollection, id, "unlock_resource"}));
}

}  // namespace api
