#include "tf/wire_schema.h"

namespace tf {

Type impliedType(const WireBlock& block) {
  std::map<std::string, Type> attrs;
  for (const auto& a : block.attributes) attrs.emplace(a.name, a.type);
  for (const auto& nb : block.blockTypes) {
    const Type inner = impliedType(nb.block);
    Type t;
    switch (nb.nesting) {
      case WireNestedBlock::Nesting::Single:
      case WireNestedBlock::Nesting::Group:
        t = inner;
        break;
      case WireNestedBlock::Nesting::List:
        // With dynamic parts inside, the blocks need not share one type: Terraform then
        // types the whole collection as dynamic (a tuple at run time).
        t = inner.hasDynamicTypes() ? Type::dynamic() : Type::list(inner);
        break;
      case WireNestedBlock::Nesting::Set:
        t = Type::set(inner);
        break;
      case WireNestedBlock::Nesting::Map:
        t = inner.hasDynamicTypes() ? Type::dynamic() : Type::map(inner);
        break;
    }
    attrs.emplace(nb.typeName, t);
  }
  return Type::object(std::move(attrs));
}

}  // namespace tf
