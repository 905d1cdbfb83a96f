// Registry-style documentation pages (Markdown with front matter) rendered from the
// declarative schemas, so that the docs say exactly what the schemas enforce.
#pragma once

#include <string>

#include "tf/schema.h"

namespace tf {

struct DocExamples {
  std::string usage;        // HCL for "Example Usage"; the section is left out when empty
  std::string import;       // shell for "Import"; importable resources get a generic line when empty
  std::string prose;        // hand-written Markdown placed after the description (behaviour, notes)
  std::string subcategory;  // the family the registry lists the page under (front matter)
};

// `typeName` is the full type name, e.g. "acme_widget"; `providerName` the provider's local name.
std::string resourceDoc(const std::string& providerName, const std::string& typeName,
                        const Resource& resource, const DocExamples& examples);
std::string dataSourceDoc(const std::string& providerName, const std::string& typeName,
                          const Resource& dataSource, const DocExamples& examples);
std::string ephemeralResourceDoc(const std::string& providerName, const std::string& typeName,
                                 const EphemeralResource& resource, const DocExamples& examples);
std::string providerDoc(const std::string& providerName, const std::string& description,
                        const SchemaMap& schema, const DocExamples& examples);

}  // namespace tf
