/*
 * Carries out the image operations through one Collection constant named images, passing client
 * and context along and returning its Result untouched. Besides the usual list, get, create,
 * update and destroy, images can be locked and unlocked by id, and both calls return an image
 * record.
 */
#include "api/images.h"

#include "api/collection.h"

namespace api {

KX_RECORD_INSTANTIATE(Image)
KX_RECORD_INSTANTIATE(ImageOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(Image)

namespace {

constexpr Collection<api::Image> images{"images"};

}  // namespace

kx::Result<std::vector<api::Image>> listImages(const Client& client, const kx::Context& ctx) {
  return images.list(client, ctx);
}

kx::Result<api::Image> getImage(const Client& client, const kx::Context& ctx, std::string_view id) {
  return images.get(client, ctx, id);
}

kx::Result<api::Image> createImage(const Client& client, const kx::Context& ctx,
                                   const api::ImageOptions& options) {
  return images.create(client, ctx, options);
}

kx::Result<api::Image> updateImage(const Client& client, const kx::Context& ctx,
                                   const api::ImageOptions& options) {
  // The image is found by options.ID, as the call has no id argument of its own.
  return images.update(client, ctx, options);
}

kx::Result<api::Image> destroyImage(const Client& client, const kx::Context& ctx, std::string_view id) {
  return images.destroy(client, ctx, id);
}

kx::Result<api::Image> lockImage(const Client& client, const kx::Context& ctx, std::string_view id) {
  // Needs no options or body from the caller; the id alone selects the image.
  return images.lock(client, ctx, id);
}

kx::Result<api::Image> unlockImage(const Client& client, const kx::Context& ctx, std::string_view id) {
  return images.unlock(client, ctx, id);
}

}  // namespace api
