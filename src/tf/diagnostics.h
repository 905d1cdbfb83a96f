// Diagnostics returned by every operation: severity, summary, detail and attribute path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tf {

// One step of a path. `kind` tells which of the other two members counts, and the factories leave
// the unused one empty or zero, so that the defaulted comparison finds equal steps equal.
struct PathStep {
  enum class Kind { Attribute, Key, Index };
  Kind kind = Kind::Attribute;
  std::string name;  // attribute name or map key
  int64_t index = 0;

  static PathStep attribute(std::string n) { return {Kind::Attribute, std::move(n), 0}; }
  static PathStep key(std::string k) { return {Kind::Key, std::move(k), 0}; }
  static PathStep at(int64_t i) { return {Kind::Index, {}, i}; }
  bool operator==(const PathStep&) const = default;
};

using AttributePath = std::vector<PathStep>;

struct Diagnostic {
  enum class Severity { Error, Warning };
  Severity severity = Severity::Error;
  std::string summary;
  std::string detail;
  AttributePath path;

  bool operator==(const Diagnostic&) const = default;
};

// Marked so that no operation's diagnostics are silently dropped.
class [[nodiscard]] Diagnostics : public std::vector<Diagnostic> {
 public:
  using std::vector<Diagnostic>::vector;

  // Warnings alone do not count, so a list can be non-empty and still mean success.
  bool hasError() const {
    for (const auto& d : *this)
      if (d.severity == Diagnostic::Severity::Error) return true;
    return false;
  }
  // Returns the list itself so that calls can be chained; the arguments are taken by value and
  // moved into place.
  Diagnostics& addError(std::string summary, std::string detail = {}, AttributePath path = {}) {
    push_back({Diagnostic::Severity::Error, std::move(summary), std::move(detail), std::move(path)});
    return *this;
  }
  Diagnostics& addWarning(std::string summary, std::string detail = {}, AttributePath path = {}) {
    push_back({Diagnostic::Severity::Warning, std::move(summary), std::move(detail), std::move(path)});
    return *this;
  }
  // Keeps the order of both lists. `other` must be a different list, as a vector cannot insert a
  // range of its own elements.
  Diagnostics& append(const Diagnostics& other) {
    insert(end(), other.begin(), other.end());
    return *this;
  }
};

}  // namespace tf
