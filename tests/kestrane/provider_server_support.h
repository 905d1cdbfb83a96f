// The provider's own definition served in-process, configured with a fixture's clients:
// what Terraform's validate and plan calls reach.
#pragma once

#include <memory>
#include <string>

#include "kestrane/provider.h"
#include "tf/resource_shape.h"
#include "tf/schema.h"
#include "tf/wire_schema.h"

namespace kestrane::testing {

class ServedProvider {
 public:
  explicit ServedProvider(tf::Meta meta) {
    tf::ProviderDefinition def = provider();
    resources_ = def.resources;
    def.configure = [meta](const kx::Context&, tf::ResourceData&) {
      return std::pair<tf::Meta, tf::Diagnostics>{meta, {}};
    };
    server_ = tf::newProviderServer(std::move(def));
    const tf::Type providerType = tf::impliedType(server_->schemas().provider.block);
    (void)server_->configure("1.11.4", tf::Value::objectOf(providerType, {}));
  }

  // An object of the resource type's schema; attributes not named are null.
  tf::Value object(const std::string& type, std::map<std::string, tf::Value> attrs) const {
    return tf::Value::objectOf(tf::makeResourceShape(resources_.at(type), false).type, std::move(attrs));
  }

  tf::Diagnostics validate(const std::string& type, std::map<std::string, tf::Value> config) const {
    return server_->validateResourceConfig(type, object(type, std::move(config)));
  }

  tf::ProviderServer& server() const { return *server_; }

  tf::PlanResult plan(const std::string& type, std::map<std::string, tf::Value> prior,
                      std::map<std::string, tf::Value> config) const {
    const tf::Value c = object(type, std::move(config));
    return server_->planResourceChange(type, object(type, std::move(prior)), c, c, "");
  }

 private:
  std::map<std::string, tf::Resource> resources_;
  std::unique_ptr<tf::ProviderServer> server_;
};

}  // namespace kestrane::testing
