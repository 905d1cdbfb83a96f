// Conversions between tfplugin5 messages and framework types: values, diagnostics,
// attribute paths and schemas.
#pragma once

#include <chrono>
#include <string_view>

#include "common/error.h"
#include "tf/diagnostics.h"
#include "tf/provider_server.h"
#include "tf/value.h"
#include "tf/wire_schema.h"
#include "tfplugin5.pb.h"

namespace plugin {

// msgpack if present, else JSON, else a null of the type.
[[nodiscard]] kx::Result<tf::Value> decodeDynamic(const tfplugin5::DynamicValue& dv, const tf::Type& type);
// Always msgpack, the one form that carries unknowns.
void encodeDynamic(const tf::Value& value, const tf::Type& type, tfplugin5::DynamicValue* out);

void toProto(const tf::AttributePath& path, tfplugin5::AttributePath* out);
void toProto(const tf::Diagnostic& diag, tfplugin5::Diagnostic* out);
void toProto(const tf::WireSchema& schema, tfplugin5::Schema* out);
void toProto(const tf::WireBlock& block, tfplugin5::Schema::Block* out);

// Appends every diagnostic to a repeated diagnostics field.
template <class Repeated>
void appendDiagnostics(const tf::Diagnostics& diags, Repeated* out) {
  for (const auto& d : diags) toProto(d, out->Add());
}

void toProto(const tf::ProviderSchemas& schemas, tfplugin5::ServerCapabilities* out);

void toProto(std::chrono::system_clock::time_point at, google::protobuf::Timestamp* out);

// The lease's renewal time (when there is one) and private data, into an open or renew answer.
template <class Response>
void toProto(const tf::EphemeralLease& lease, Response* out) {
  if (lease.renewAt) toProto(*lease.renewAt, out->mutable_renew_at());
  if (!lease.privateData.empty()) out->set_private_(lease.privateData);
}

}  // namespace plugin
