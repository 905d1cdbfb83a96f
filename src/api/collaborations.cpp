/*
 * Reads, creates, deletes and resends collaborations by handing each call to the shared Collection
 * verbs with the path collaborations; no function here changes an existing one with PUT.
 */
#include "api/collaborations.h"

#include "api/accounts.h"
#include "api/collection.h"
#include "api/users.h"

namespace api {

KX_RECORD_INSTANTIATE(Collaboration)
KX_RECORD_INSTANTIATE(CollaborationOptions)
KX_RECORD_SPECIAL_MEMBERS_DEFAULT(Collaboration)

namespace {

// Constant and without state beyond its path, so the functions share it without locking.
constexpr Collection<api::Collaboration> collaborations{"collaborations"};

}  // namespace

kx::Result<std::vector<api::Collaboration>> listCollaborations(const Client& client, const kx::Context& ctx) {
  return collaborations.list(client, ctx);
}

kx::Result<api::Collaboration> getCollaboration(const Client& client, const kx::Context& ctx,
                                                std::string_view id) {
  return collaborations.get(client, ctx, id);
}

// Posts to the bare collection path, so options.ID takes no part.
kx::Result<api::Collaboration> createCollaboration(const Client& client, const kx::Context& ctx,
                                                   const api::CollaborationOptions& options) {
  return collaborations.create(client, ctx, options);
}

kx::Result<api::Collaboration> destroyCollaboration(const Client& client, const kx::Context& ctx,
                                                    std::string_view id) {
  return collaborations.destroy(client, ctx, id);
}

// Posts to collaborations/col-1/resend with an empty body; the id alone says which invitation.
kx::Result<api::Collaboration> resendCollaboration(const Client& client, const kx::Context& ctx,
                                                   std::string_view id) {
  return collaborations.action(client, ctx, id, "resend");
}

}  // namespace api
