/*
 * Translates between the tfplugin5 messages on the wire and the framework's own types. Values go
 * both ways, through decodeDynamic and encodeDynamic; paths, diagnostics, schemas, capabilities
 * and times only go out, into a message the caller supplies. A schema is written from the top
 * down, block within block. The functions keep no state between calls.
 */
#include "plugin/convert.h"

#include "tf/codec.h"
#include "tf/utf8.h"

namespace plugin {

// A field counts as present when it is not empty, so a message with neither form decodes to a null
// rather than an error. A decoder's error goes to the caller unchanged.
kx::Result<tf::Value> decodeDynamic(const tfplugin5::DynamicValue& dv, const tf::Type& type) {
  if (!dv.msgpack().empty()) return tf::decodeMsgpack(dv.msgpack(), type);
  if (!dv.json().empty()) return tf::decodeJSONValue(dv.json(), type);
  return tf::Value::null(type);
}

void encodeDynamic(const tf::Value& value, const tf::Type& type, tfplugin5::DynamicValue* out) {
  out->set_msgpack(tf::encodeMsgpack(value, type));
}

// Steps are appended in path order, outermost first, so `out` should start empty. Attribute
// "rule", index 2, attribute "port" gives three steps.
void toProto(const tf::AttributePath& path, tfplugin5::AttributePath* out) {
  for (const auto& step : path) {
    auto* s = out->add_steps();
    switch (step.kind) {
      case tf::PathStep::Kind::Attribute:
        s->set_attribute_name(step.name);
        break;
      case tf::PathStep::Kind::Key:
        s->set_element_key_string(step.name);
        break;
      case tf::PathStep::Kind::Index:
        s->set_element_key_int(step.index);
        break;
    }
  }
}

void toProto(const tf::Diagnostic& diag, tfplugin5::Diagnostic* out) {
  // Whatever is not an Error goes out as a warning.
  out->set_severity(diag.severity == tf::Diagnostic::Severity::Error ? tfplugin5::Diagnostic::ERROR
                                                                     : tfplugin5::Diagnostic::WARNING);
  // Protocol strings must be UTF-8: an error text quoting a Latin-1 answer would otherwise
  // fail the whole call and hide the error.
  out->set_summary(tf::toValidUTF8(diag.summary));
  out->set_detail(tf::toValidUTF8(diag.detail));
  // mutable_attribute() creates the submessage just by being called, so an empty path must skip it
  // to leave the field unset.
  if (!diag.path.empty()) toProto(diag.path, out->mutable_attribute());
}

namespace {

tfplugin5::Schema::NestedBlock::NestingMode toProto(tf::WireNestedBlock::Nesting n) {
  using N = tf::WireNestedBlock::Nesting;
  using P = tfplugin5::Schema::NestedBlock;
  // There is no default case, so a compiler can warn when a new nesting mode is not handled here.
  switch (n) {
    case N::Single:
      return P::SINGLE;
    case N::List:
      return P::LIST;
    case N::Set:
      return P::SET;
    case N::Map:
      return P::MAP;
    case N::Group:
      return P::GROUP;
  }
  return P::INVALID;
}

}  // namespace

// Calls itself for nested blocks, so the recursion is as deep as the schema and ends at blocks
// without block types.
void toProto(const tf::WireBlock& block, tfplugin5::Schema::Block* out) {
  out->set_description(block.description);
  out->set_description_kind(tfplugin5::PLAIN);
  out->set_deprecated(block.deprecated);
  for (const auto& a : block.attributes) {
    auto* pa = out->add_attributes();
    pa->set_name(a.name);
    pa->set_type(a.type.toJSON());
    pa->set_description(a.description);
    pa->set_description_kind(tfplugin5::PLAIN);
    pa->set_required(a.required);
    pa->set_optional(a.optional);
    pa->set_computed(a.computed);
    pa->set_sensitive(a.sensitive);
    pa->set_deprecated(a.deprecated);
    pa->set_write_only(a.writeOnly);
  }
  for (const auto& nb : block.blockTypes) {
    auto* pb = out->add_block_types();
    pb->set_type_name(nb.typeName);
    pb->set_nesting(toProto(nb.nesting));
    pb->set_min_items(nb.minItems);
    pb->set_max_items(nb.maxItems);
    toProto(nb.block, pb->mutable_block());
  }
}

void toProto(const tf::WireSchema& schema, tfplugin5::Schema* out) {
  out->set_version(schema.version);
  toProto(schema.block, out->mutable_block());
}

void toProto(const tf::ProviderSchemas& schemas, tfplugin5::ServerCapabilities* out) {
  out->set_plan_destroy(schemas.planDestroy);
  out->set_get_provider_schema_optional(schemas.getProviderSchemaOptional);
}

void toProto(std::chrono::system_clock::time_point at, google::protobuf::Timestamp* out) {
  const auto since = at.time_since_epoch();
  // Rounds down, not towards zero, because a Timestamp's nanos must not be negative. 1.5 s before
  // the epoch becomes seconds -2 and nanos 500000000; truncation would give -1 and -500000000.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  out->set_seconds(seconds.count());
  out->set_nanos(
      static_cast<int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count()));
}

}  // namespace plugin
