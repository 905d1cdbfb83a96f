/*
 * Selects one machine image by whatever mix of properties the configuration gives and writes all
 * it knows of that image into state. findImageFunc reads the arguments once into an ImageQuery,
 * which then serves as the predicate the generic read calls for each listed image. The conditions
 * are joined by "and", so every further argument can only narrow the result. If several images
 * remain, `most_recent` decides between taking the newest and failing.
 */
#include "kestrane/datasources/image.h"

#include <cstdint>
#include <string>

#include "api/images.h"
#include "kestrane/datasource_lookup.h"
#include "kestrane/validators.h"
#include "tf/attribute_writer.h"
#include "tf/schema_builder.h"
#include "tf/validators.h"

namespace kestrane {
namespace {

// The arguments of one read; texts, numbers and booleans count as given when non-zero.
struct ImageQuery {
  // Both share their compiled expression through a pointer, so copying the query along with its
  // predicate doesn't compile the expressions again.
  SearchPattern name, description;
  std::string source, sourceTrigger, sourceType, status, owner, username, licenceName, arch, ancestorID;
  std::int64_t minRAM = 0;
  // The first two work in one direction: true keeps only public or official images, while false
  // keeps both kinds. The third is compared as it stands, so false keeps only images without
  // compatibility mode.
  bool publicOnly = false, officialOnly = false, compatibilityMode = false;

  // Case-sensitive equality, unlike the expression search used for name and description: an owner
  // of "acc-1" does not match "acc-12".
  static bool equalWhenGiven(const std::string& want, std::string_view have) {
    return want.empty() || want == have;
  }

  // Const and free of side effects, so one query can be asked about each image in turn. A new
  // search argument needs a field above, a condition here and an initialiser in findImageFunc.
  bool operator()(const api::Image& i) const {
    // Converted once because the text is used twice: against the set of accepted statuses and
    // against the `status` argument.
    const std::string statusText = api::imagestatus::String(i.Status);
    // The status set is checked first and whatever the arguments say, so an image whose status
    // text is outside it is never found, even by an exact name.
    return imageStatusSet().contains(statusText) && name.matches(i.Name) &&
           description.matches(i.Description) && equalWhenGiven(source, i.Source) &&
           equalWhenGiven(sourceTrigger, api::sourcetrigger::String(i.SourceTrigger)) &&
           equalWhenGiven(sourceType, api::sourcetype::String(i.SourceType)) &&
           equalWhenGiven(status, statusText) && equalWhenGiven(owner, i.Owner) &&
           equalWhenGiven(username, i.Username) && equalWhenGiven(licenceName, i.LicenceName) &&
           equalWhenGiven(arch, api::arch::String(i.Arch)) &&
           (ancestorID.empty() || !i.Ancestor || i.Ancestor->ID == ancestorID) &&
           (minRAM == 0 || !i.MinRAM || *i.MinRAM == minRAM) && (!publicOnly || i.Public) &&
           (!officialOnly || i.Official) && i.CompatibilityMode == compatibilityMode;
  }
};

// A bad expression doesn't end this function: the query is still built and returned with the
// error, and findMatches checks the diagnostics before it calls the predicate.
std::pair<Predicate<api::Image>, tf::Diagnostics> findImageFunc(const tf::ResourceData& d) {
  tf::Diagnostics diags;
  // Designated initialisers must follow the order of the fields in ImageQuery and run in that
  // order, so if both expressions are bad, the error for `name` comes before the one for
  // `description`.
  ImageQuery q{.name = SearchPattern::fromArgument(d, "name", diags),
               .description = SearchPattern::fromArgument(d, "description", diags),
               .source = d.getString("source"),
               .sourceTrigger = d.getString("source_trigger"),
               .sourceType = d.getString("source_type"),
               .status = d.getString("status"),
               .owner = d.getString("owner"),
               .username = d.getString("username"),
               .licenceName = d.getString("licence_name"),
               .arch = d.getString("arch"),
               .ancestorID = d.getString("ancestor_id"),
               .minRAM = d.getInt("min_ram"),
               .publicOnly = d.getBool("public"),
               .officialOnly = d.getBool("official"),
               .compatibilityMode = d.getBool("compatibility_mode")};
  return {std::move(q), std::move(diags)};
}

// Writes the values of the image found over the arguments that selected it, so a `name` expression
// such as "^ubuntu" becomes the image's full name in state.
tf::Diagnostics dataSourceKestraneImagesImageAttributes(tf::ResourceData& d, const api::Image& i) {
  d.setId(i.ID);
  tf::AttributeWriter w(d);
  w.set("name", i.Name);
  w.set("username", i.Username);
  w.set("status", api::imagestatus::String(i.Status));
  w.set("locked", i.Locked);
  w.set("description", i.Description);
  w.set("arch", api::arch::String(i.Arch));
  w.set("created_at", creationTimeText(i.CreatedAt));
  w.set("official", i.Official);
  w.set("public", i.Public);
  w.set("owner", i.Owner);
  w.set("source", i.Source);
  w.set("source_trigger", api::sourcetrigger::String(i.SourceTrigger));
  w.set("source_type", api::sourcetype::String(i.SourceType));
  w.set("virtual_size", std::int64_t{i.VirtualSize});
  w.set("disk_size", std::int64_t{i.DiskSize});
  w.set("compatibility_mode", i.CompatibilityMode);
  w.set("licence_name", i.LicenceName);
  // The minimum RAM and the ancestor may be absent from an image. They are tested before being
  // dereferenced, and when absent this setter writes nothing for the attribute.
  if (i.MinRAM) w.set("min_ram", std::int64_t{*i.MinRAM});
  if (i.Ancestor) w.set("ancestor_id", i.Ancestor->ID);
  return std::move(w).diagnostics();
}

}  // namespace

tf::Resource dataSourceKestraneImage() {
  namespace attr = tf::attr;
  using tf::validation::StringInSlice;
  tf::Resource r;
  r.description = "Kestrane Image";
  // The variant that honours `most_recent` requires a record type with a creation time, which the
  // HasCreationTime concept checks at compile time.
  r.read = dataSourceKestraneRecentRead<api::Image>(&api::listImages, "Image",
                                                    dataSourceKestraneImagesImageAttributes, findImageFunc);
  // The validated texts take their allowed values from the same api namespaces whose String
  // functions produce the texts compared in ImageQuery. The `false` passed to StringInSlice makes
  // the check case-sensitive, in line with that exact comparison.
  r.schema = {
      {"ancestor_id", attr::string("Image this image was derived from").optional().computed()},
      {"arch", attr::string("OS Architecture")
                   .optional()
                   .computed()
                   .validate(StringInSlice(api::arch::ValueTextList, false))},
      {"compatibility_mode",
       attr::boolean("Does this image require a non-virtio VM shell").optional().computed()},
      {"created_at", attr::string("The time this image was created/registered (UTC)").computed()},
      {"description", attr::string("A Description of the image").optional().computed()},
      {"disk_size", attr::integer("The actual size of the data within this image in Megabytes").computed()},
      {"licence_name", attr::string("The licence name for this image").optional().computed()},
      {"locked", attr::boolean("Is true if the image is set as locked and cannot be deleted").computed()},
      {"min_ram", attr::integer("Minimum amount of RAM in megabytes a server needs to boot this image")
                      .optional()
                      .computed()
                      .validate(tf::validation::IntAtLeast(0))},
      {"most_recent",
       attr::boolean("Select the most recent image").optional().defaultValue(tf::Value::boolean(false))},
      {"name", attr::string("User Label for this image").optional().computed()},
      {"official", attr::boolean("Is this image an official Kestrane provided one?").optional().computed()},
      {"owner", attr::string("Account ID this image belongs to").optional().computed()},
      {"public", attr::boolean("Is this image available to other customers?").optional().computed()},
      {"source", attr::string("Name of theSource for this image").optional().computed()},
      {"source_trigger", attr::string("Source trigger for this image (manual or schedule)")
                             .optional()
                             .computed()
                             .validate(StringInSlice(api::sourcetrigger::ValueTextList, false))},
      {"source_type", attr::string("Source type for this image (upload or snapshot)")
                          .optional()
                          .computed()
                          .validate(StringInSlice(api::sourcetype::ValueTextList, false))},
      {"status", attr::string("State of the image")
                     .optional()
                     .computed()
                     .validate(StringInSlice(api::imagestatus::ValueTextList, false))},
      {"username", attr::string("Username to use when logging into a server booted with this image")
                       .optional()
                       .computed()
                       .validate(tf::validation::StringIsNotWhiteSpace())},
      {"virtual_size", attr::integer("The virtual size of the disk image container in Megabytes").computed()},
  };
  return r;
}

}  // namespace kestrane
