// Planning with the legacy SDK's semantics: the planned state is built from the
// configuration and the prior state attribute by attribute, so that an unchanged
// configuration plans exactly the prior state and the same inputs always plan the same bytes.
#include <fmt/format.h>

#include "tf/resource_data_impl.h"
#include "tf/resource_operations.h"
#include "tf/schema_shape.h"
#include "tf/timeouts.h"

namespace tf {
namespace {

// An unknown value counts as present; a missing pointer or a null value does not.
bool present(const Value* v) { return v && !v->isNull(); }

// The element's own function wins over the collection's. The result may be empty, so callers test
// it before use.
const StateFunc& elementStateFunc(const Attribute& a) {
  return a.elem && a.elem->stateFunc ? a.elem->stateFunc : a.stateFunc;
}
const DiffSuppressFunc& elementSuppress(const Attribute& a) {
  return a.elem && a.elem->diffSuppress ? a.elem->diffSuppress : a.diffSuppress;
}

// What planning may consult beyond the values: the resource data and the provider's value.
struct PlanEnv {
  // These are references, so an environment must not outlive the objects it was built from in
  // planChange.
  const ResourceData& d;
  const kx::Context& ctx;
  const Meta& meta;
};

// Walks schema, prior and configuration in step: object goes through the attributes, attribute
// picks block or plain, and block calls object again for its elements. Replacement paths and
// diagnostics go to containers the caller passes in, so a trial run can be pointed at throwaway
// ones.
class Planner {
 public:
  Planner(const PlanEnv& env, std::vector<AttributePath>& replace, Diagnostics& diags)
      : env_(env), d_(env.d), replace_(replace), diags_(diags) {}

  // `extra` seeds the result with values the schema loop does not plan. A null or unknown prior or
  // configuration reaches each attribute as a null pointer. The prefix builds the flat key for
  // suppression functions: "rule.0." and "port" give "rule.0.port".
  Value object(const SchemaMap& schema, const Type& type, const Value& prior, const Value& config, bool isNew,
               const AttributePath& path, const std::string& prefix,
               std::map<std::string, Value> extra = {}) {
    std::map<std::string, Value> attrs = std::move(extra);
    for (const auto& [name, a] : schema) {
      const Value* p = prior.isNull() || !prior.isKnown() ? nullptr : prior.attr(name);
      const Value* c = config.isNull() || !config.isKnown() ? nullptr : config.attr(name);
      AttributePath ap = path;
      ap.push_back(PathStep::attribute(name));
      attrs[name] = attribute(a, p, c, isNew, ap, prefix + name);
    }
    return Value::objectOf(type, std::move(attrs));
  }

 private:
  Value attribute(const Attribute& a, const Value* prior, const Value* config, bool isNew,
                  const AttributePath& path, const std::string& key) {
    Type t = shape::attributeType(a);
    // The configured value reaches apply through the configuration, never through the plan.
    if (a.writeOnly) return Value::null(t);
    Value planned = shape::isBlock(a) ? block(a, prior, config, isNew, path, key)
                                      : plain(a, t, prior, config, isNew, path, key);
    // Only an update can ask for a replacement. Elements planned as new pass isNew as true, so
    // they add no paths of their own; the enclosing block's forceNew covers them.
    if (!isNew && a.forceNew && prior && changed(a, *prior, planned)) replace_.push_back(path);
    return planned;
  }

  static bool changed(const Attribute& a, const Value& prior, const Value& planned) {
    // An unknown part may turn out different at apply, so it counts as a change. Otherwise both
    // sides are zero-filled first, to keep a null and its zero value from looking like a
    // difference.
    if (!planned.isWhollyKnown()) return true;
    return shape::zeroFilled(prior, a) != shape::zeroFilled(planned, a);
  }

  Value plain(const Attribute& a, const Type& t, const Value* prior, const Value* config, bool isNew,
              const AttributePath& path, const std::string& key) {
    Value priorV = prior ? *prior : Value::null(t);
    // Nothing from the configuration matters here: the value is unknown until a create has run,
    // and an update keeps the prior one.
    if (shape::isComputedOnly(a)) return isNew ? Value::unknown(t) : priorV;
    if (config && !config->isKnown()) return Value::unknown(t);
    // The legacy model does not tell an empty value from an absent one: a zero value planned
    // over a null prior one is no change.
    auto againstPrior = [&](Value planned) {
      if (!isNew && priorV.isNull() && !planned.isNull() && planned.isKnown() && shape::isZero(planned))
        return priorV;
      return planned;
    };
    if (!present(config)) {
      // For an omitted attribute the order decides: a default wins over the computed value, and a
      // default that does not convert to the type is dropped so that the cases below choose.
      std::optional<Value> dflt = a.defaultValue;
      if (!dflt && a.defaultFunc) dflt = a.defaultFunc();
      if (dflt)
        if (auto conv = shape::convertTo(*dflt, t)) return againstPrior(*conv);
      if (a.computed) return isNew ? Value::unknown(t) : priorV;
      // A zero value in the state stays when the configuration omits the attribute, so no change
      // appears. Any other prior value falls through to null, which plans its removal.
      if (!isNew && !priorV.isNull() && shape::isZero(priorV)) return priorV;
      return Value::null(t);
    }
    // The state function runs before suppression, so the suppression function compares the prior
    // value with the new one in the form the state stores.
    Value planned = stateValue(a, t, *config);
    if (!isNew && present(prior)) planned = suppressed(a, *prior, planned, path, key);
    return againstPrior(std::move(planned));
  }

  // The configured value as the state keeps it (state functions applied).
  static Value stateValue(const Attribute& a, const Type& t, const Value& v) {
    // Null and unknown values pass through untouched, as there is no content to transform. The
    // text returned is converted back to the element type; if that fails, the original value
    // stays.
    auto apply = [](const StateFunc& fn, const Type& et, const Value& e) -> Value {
      if (!fn || e.isNull() || !e.isKnown()) return e;
      auto conv = shape::convertTo(Value::string(fn(e)), et);
      return conv ? *conv : e;
    };
    switch (a.type) {
      case ValueType::List:
      case ValueType::Set: {
        const StateFunc& fn = elementStateFunc(a);
        if (!fn) return v;
        std::vector<Value> elems;
        for (const auto& e : v.elements()) elems.push_back(apply(fn, t.element(), e));
        return a.type == ValueType::List ? Value::list(t.element(), std::move(elems))
                                         : Value::set(t.element(), std::move(elems));
      }
      case ValueType::Map: {
        const StateFunc& fn = elementStateFunc(a);
        if (!fn) return v;
        std::map<std::string, Value> entries;
        for (const auto& [k, e] : v.entries()) entries.emplace(k, apply(fn, t.element(), e));
        return Value::map(t.element(), std::move(entries));
      }
      default:
        return apply(a.stateFunc, t, v);
    }
  }

  // Keeps prior values whose change the attribute's suppression function ignores.
  Value suppressed(const Attribute& a, const Value& prior, const Value& planned, const AttributePath& path,
                   const std::string& key) const {
    if (!planned.isKnown()) return planned;
    if (a.type == ValueType::Map) {
      const DiffSuppressFunc& fn = elementSuppress(a);
      if (!fn) return planned;
      std::map<std::string, Value> entries;
      for (const auto& [k, e] : planned.entries()) {
        // Each planned entry is judged alone, under a key such as "tags.env". An entry found only
        // in the prior map is not visited, so its removal stays planned; one found only in the
        // plan is kept as new.
        auto it = prior.entries().find(k);
        bool keep = it != prior.entries().end() && e.isKnown() &&
                    fn(key + "." + k, shape::primitiveText(it->second), shape::primitiveText(e), d_);
        entries.emplace(k, keep ? it->second : e);
      }
      return Value::map(planned.type().element(), std::move(entries));
    }
    // Whole lists and sets are not offered to a suppression function.
    if (a.type == ValueType::List || a.type == ValueType::Set) return planned;
    const std::string oldText = shape::primitiveText(prior), newText = shape::primitiveText(planned);
    if (a.diffSuppress && a.diffSuppress(key, oldText, newText, d_)) return prior;
    // Asked only after the plain function has declined, and only when the texts differ. A failure
    // becomes an error at this attribute's path and the planned value stands.
    if (a.diffSuppressWithMeta && oldText != newText) {
      auto same = a.diffSuppressWithMeta(env_.ctx, key, oldText, newText, env_.meta);
      if (!same) {
        diags_.addError(same.error().message(), "", path);
        return planned;
      }
      if (*same) return prior;
    }
    return planned;
  }

  Value block(const Attribute& a, const Value* prior, const Value* config, bool isNew,
              const AttributePath& path, const std::string& key) {
    Type t = shape::attributeType(a);
    // When the number of elements is not known yet, the whole block is unknown.
    if (config && !config->isKnown()) return Value::unknown(t);
    // An optional+computed block left out of the configuration is the cloud's to fill.
    if (a.computed && (!present(config) || config->length() == 0))
      return isNew ? Value::unknown(t) : (prior ? *prior : Value::null(t));
    const SchemaMap& sub = a.elemResource->schema;
    const Type& et = t.element();
    std::vector<Value> priorElems;
    if (present(prior) && prior->isKnown()) priorElems = prior->elements();
    std::vector<Value> out;
    // Lets an omitted block run the loop zero times and come out as an empty collection.
    const std::vector<Value> none;
    const auto& configElems = present(config) ? config->elements() : none;
    for (size_t i = 0; i < configElems.size(); ++i) {
      std::string ek = fmt::format("{}.{}.", key, i);
      AttributePath ep = path;
      if (a.type == ValueType::List) {
        ep.push_back(PathStep::at(static_cast<int64_t>(i)));
        // List elements pair up by index. With two prior elements and three configured ones, 0 and
        // 1 are planned against their priors and 2 as new; surplus prior elements drop out.
        bool fresh = isNew || i >= priorElems.size();
        Value pe = fresh ? Value::null(et) : priorElems[i];
        out.push_back(object(sub, et, pe, configElems[i], fresh, ep, ek));
        continue;
      }
      out.push_back(setElement(sub, et, priorElems, configElems[i], isNew, ep, ek));
    }
    return a.type == ValueType::List ? Value::list(et, std::move(out)) : Value::set(et, std::move(out));
  }

  // Set elements have no identity but their content: an element is the prior one that
  // planning it against would leave unchanged, else a new one.
  Value setElement(const SchemaMap& sub, const Type& et, const std::vector<Value>& priorElems,
                   const Value& ce, bool isNew, const AttributePath& path, const std::string& key) {
    if (!isNew) {
      for (const auto& pe : priorElems) {
        std::vector<AttributePath> scratch;
        Diagnostics ignored;
        // The trial writes to throwaway containers, because a prior element that does not match
        // must leave no replacement paths or diagnostics behind. The first match wins.
        Planner trial(env_, scratch, ignored);
        if (trial.object(sub, et, pe, ce, false, path, key) == pe) return pe;
      }
    }
    // Planning as new records no replacement paths at any depth, so this list stays empty.
    std::vector<AttributePath> scratch;
    Planner fresh(env_, scratch, diags_);
    return fresh.object(sub, et, Value::null(et), ce, true, path, key);
  }

  const PlanEnv& env_;
  const ResourceData& d_;
  std::vector<AttributePath>& replace_;
  Diagnostics& diags_;
};

}  // namespace

// Plans against the prior state first, and a second time as a create if that pass asked for a
// replacement. The plan check then runs on the finished plan, and the private data is encoded
// last.
PlanResult planChange(const ResourceShape& shape, const kx::Context& root, const Meta& meta,
                      const Value& prior, const Value& proposed, const Value& config,
                      const std::string& priorPrivate) {
  PlanResult r;
  // A destroy has no planned object; the private data from the prior state is handed on unchanged.
  if (proposed.isNull() || config.isNull()) {
    r.plannedState = Value::null(shape.type);
    r.plannedPrivate = priorPrivate;
    return r;
  }
  const bool isNew = prior.isNull();
  // Suppression functions read this view. Its current side is the configuration, since the plan
  // does not exist yet.
  ResourceData d =
      makeResourceData(shape.schema, shape.type, &shape.resource->timeouts, prior, config, isNew);

  Value timeouts = Value::null(Type::dynamic());
  std::map<std::string, Value> extra;
  // The timeouts value is not planned like an attribute: it is copied from the configuration and
  // enters the result through `extra`.
  if (shape.hasTimeouts()) {
    const Value* t = config.attr(shape::kTimeoutsKey);
    extra[shape::kTimeoutsKey] = t ? *t : Value::null(shape.type.attributes().at(shape::kTimeoutsKey));
  }

  const PlanEnv env{.d = d, .ctx = root, .meta = meta};
  Planner planner(env, r.requiresReplace, r.diagnostics);
  Value planned = planner.object(shape.schema, shape.type, prior, config, isNew, {}, "", extra);
  if (!isNew && !r.requiresReplace.empty()) {
    // A replacement is a new object: everything computed is to be known after apply.
    std::vector<AttributePath> ignored;
    Diagnostics again;  // the first pass reported them
    // With a null prior, suppression and kept prior values no longer apply. The reported paths
    // remain those of the first pass.
    Planner fresh(env, ignored, again);
    planned = fresh.object(shape.schema, shape.type, Value::null(shape.type), config, true, {}, "", extra);
  }
  r.plannedState = shape::emptyBlocks(planned, shape.schema);
  // Must follow the planning passes, since suppression functions add undeclared keys to `d` as
  // they read.
  r.diagnostics.append(unknownKeyDiagnostics(d));
  if (const PlanCheckFunc& check = shape.resource->planCheck) {
    const bool fresh = isNew || !r.requiresReplace.empty();
    // A second view, now over the planned state. A replacement is shown to the check as a create,
    // with a null prior.
    ResourceData planView = makeResourceData(shape.schema, shape.type, &shape.resource->timeouts,
                                             fresh ? Value::null(shape.type) : prior, r.plannedState, fresh);
    // Needed before the check runs: the plan holds state-function output and nulls for write-only
    // attributes, while the check is to read what was configured.
    exposeConfigured(planView, config);
    r.diagnostics.append(check(planView));
    r.diagnostics.append(unknownKeyDiagnostics(planView));
  }

  TimeoutMap configured;
  // A value that does not parse leaves the map empty, so only the resource's own timeouts are
  // encoded.
  if (const Value* t = config.attr(shape::kTimeoutsKey))
    if (auto parsed = configuredTimeouts(*t)) configured = std::move(*parsed);
  // Rebuilt from the configuration on each plan that keeps an object; the prior private data does
  // not enter it.
  r.plannedPrivate = encodePrivate(shape.resource->timeouts, configured, shape.resource->schemaVersion);
  return r;
}

}  // namespace tf
