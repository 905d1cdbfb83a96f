/*
 * Implements the collaboration requests as methods of CollaborationOperations. Each asks core()
 * for the client, builds its path from one collection name and hands both to a request helper,
 * whose result or error it returns as it is.
 */
#include "api/collaborations_default.h"

#include "api/request.h"

namespace api {

KX_RECORD_INSTANTIATE(Collaboration)
KX_RECORD_INSTANTIATE(CollaborationOptions)

static constexpr std::string_view kCollaborationCollection = "collaborations";

kx::Result<std::vector<api::Collaboration>> CollaborationOperations::Collaborations(
    const kx::Context& ctx) const {
  // The template argument is the element type here; the helper returns the vector of them.
  return apiGetCollection<api::Collaboration>(ctx, core(), kCollaborationCollection);
}

kx::Result<api::Collaboration> CollaborationOperations::Collaboration(const kx::Context& ctx,
                                                                      std::string_view id) const {
  return apiGet<api::Collaboration>(ctx, core(), joinPath({kCollaborationCollection, id}));
}

kx::Result<api::Collaboration> CollaborationOperations::CreateCollaboration(
    const kx::Context& ctx, const api::CollaborationOptions& options) const {
  return apiPost<api::Collaboration>(ctx, core(), kCollaborationCollection, options);
}

// An id of col-1 gives DELETE collaborations/col-1.
kx::Result<api::Collaboration> CollaborationOperations::DestroyCollaboration(const kx::Context& ctx,
                                                                             std::string_view id) const {
  return apiDelete<api::Collaboration>(ctx, core(), joinPath({kCollaborationCollection, id}));
}

// No options argument is passed, unlike in CreateCollaboration; the action is named by the last
// path part, as in collaborations/col-1/resend.
kx::Result<api::Collaboration> CollaborationOperations::ResendCollaboration(const kx::Context& ctx,
                                                                            std::string_view id) const {
  return apiPost<api::Collaboration>(ctx, core(), joinPath({kCollaborationCollection, id, "resend"}));
}

}  // namespace api
