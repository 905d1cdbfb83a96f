// The tfplugin5 Provider service over a framework provider server: decodes each request
// against the schema's implied type, calls the provider, encodes the answer. Every failure
// reaches Terraform as a diagnostic, never as a gRPC error or a crash.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tf/provider_server.h"
#include "tfplugin5.grpc.pb.h"

namespace plugin {

// gRPC's synchronous server runs these methods on its own threads, several at once on the one
// instance serve() registers, so state that calls share must be built under a guard: here, the two
// once_flags.
class ProviderService final : public tfplugin5::Provider::Service {
 public:
  // Keeps only a reference, so the provider must outlive the service. serve() declares the
  // provider first, so an early return destroys the service before it.
  explicit ProviderService(tf::ProviderServer& provider) : provider_(provider) {}

  using Ctx = grpc::ServerContext;

  grpc::Status GetMetadata(Ctx*, const tfplugin5::GetMetadata::Request*,
                           tfplugin5::GetMetadata::Response*) override;
  grpc::Status GetSchema(Ctx*, const tfplugin5::GetProviderSchema::Request*,
                         tfplugin5::GetProviderSchema::Response*) override;
  grpc::Status PrepareProviderConfig(Ctx*, const tfplugin5::PrepareProviderConfig::Request*,
                                     tfplugin5::PrepareProviderConfig::Response*) override;
  grpc::Status ValidateResourceTypeConfig(Ctx*, const tfplugin5::ValidateResourceTypeConfig::Request*,
                                          tfplugin5::ValidateResourceTypeConfig::Response*) override;
  grpc::Status ValidateDataSourceConfig(Ctx*, const tfplugin5::ValidateDataSourceConfig::Request*,
                                        tfplugin5::ValidateDataSourceConfig::Response*) override;
  // Stored state comes as JSON rather than msgpack, and Terraform sends it even when its schema
  // version is already current.
  grpc::Status UpgradeResourceState(Ctx*, const tfplugin5::UpgradeResourceState::Request*,
                                    tfplugin5::UpgradeResourceState::Response*) override;
  grpc::Status GetResourceIdentitySchemas(Ctx*, const tfplugin5::GetResourceIdentitySchemas::Request*,
                                          tfplugin5::GetResourceIdentitySchemas::Response*) override;
  grpc::Status Configure(Ctx*, const tfplugin5::Configure::Request*,
                         tfplugin5::Configure::Response*) override;
  grpc::Status ReadResource(Ctx*, const tfplugin5::ReadResource::Request*,
                            tfplugin5::ReadResource::Response*) override;
  // A null prior state means create and a null proposed state means destroy, so neither can be
  // assumed to be an object.
  grpc::Status PlanResourceChange(Ctx*, const tfplugin5::PlanResourceChange::Request*,
                                  tfplugin5::PlanResourceChange::Response*) override;
  grpc::Status ApplyResourceChange(Ctx*, const tfplugin5::ApplyResourceChange::Request*,
                                   tfplugin5::ApplyResourceChange::Response*) override;
  grpc::Status ImportResourceState(Ctx*, const tfplugin5::ImportResourceState::Request*,
                                   tfplugin5::ImportResourceState::Response*) override;
  grpc::Status ReadDataSource(Ctx*, const tfplugin5::ReadDataSource::Request*,
                              tfplugin5::ReadDataSource::Response*) override;
  grpc::Status ValidateEphemeralResourceConfig(
      Ctx*, const tfplugin5::ValidateEphemeralResourceConfig::Request*,
      tfplugin5::ValidateEphemeralResourceConfig::Response*) override;
  grpc::Status OpenEphemeralResource(Ctx*, const tfplugin5::OpenEphemeralResource::Request*,
                                     tfplugin5::OpenEphemeralResource::Response*) override;
  grpc::Status RenewEphemeralResource(Ctx*, const tfplugin5::RenewEphemeralResource::Request*,
                                      tfplugin5::RenewEphemeralResource::Response*) override;
  grpc::Status CloseEphemeralResource(Ctx*, const tfplugin5::CloseEphemeralResource::Request*,
                                      tfplugin5::CloseEphemeralResource::Response*) override;
  grpc::Status GetFunctions(Ctx*, const tfplugin5::GetFunctions::Request*,
                            tfplugin5::GetFunctions::Response*) override;
  // In managed mode serve() ignores SIGINT, so an interrupt arrives as this call, possibly while
  // others are running. Serving ends separately, through go-plugin's Shutdown, after which serve()
  // calls the provider's stop() itself.
  grpc::Status Stop(Ctx*, const tfplugin5::Stop::Request*, tfplugin5::Stop::Response*) override;

 private:
  // Built on first use, not at start-up: most processes never ask for the schema.
  struct Types {
    tf::Type provider;
    // Keyed by type name, apart from data sources because the two may share a name. decodeMsgpack
    // needs the exact attribute count: 2 entries against a type of 3 attributes is an error, not a
    // missing value read as null.
    std::map<std::string, tf::Type> resources;
    std::map<std::string, tf::Type> dataSources;
    std::map<std::string, tf::Type> ephemeralResources;
  };
  const Types& types();
  const tfplugin5::GetProviderSchema::Response& schemaResponse();

  tf::ProviderServer& provider_;
  // With std::call_once, concurrent first callers wait for one build, and a build that throws is
  // retried by the next caller. The flag also makes the class neither copyable nor movable.
  std::once_flag typesOnce_;
  Types types_;
  // Separate from typesOnce_, so decoding a request need not also build the schema reply.
  std::once_flag schemaOnce_;
  tfplugin5::GetProviderSchema::Response schemaResponse_;
};

}  // namespace plugin
