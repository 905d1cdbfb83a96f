/*
 * Judges whether a failed POST may still have been carried out, and words the error when that
 * stays open. mayHaveTakenEffect gives the verdict, contextForCheck supplies the context for
 * looking at what the cloud holds, and ambiguousCreate or ambiguousAction turns the finding into
 * an AmbiguousWriteError. The templates in the header call them in that order. unlessOpen lets a
 * caller add its own text without losing such an error.
 */
#include "kestrane/ambiguous_write.h"

#include <fmt/format.h>

#include <cctype>

#include "kestrane/diag.h"
#include "net/http.h"

namespace kestrane {

namespace {

using namespace std::chrono_literals;

// Long enough for one listing; the operation's own time-out has already passed.
constexpr auto kCheckTimeout = 30s;

// What went wrong, as the user reads it: the request and its answer when there was one.
std::string describeCause(const kx::Error& cause) {
  const auto* apiErr = cause.find<api::APIError>();
  if (apiErr == nullptr) return cause.message();
  // A decode failure comes with a success status, so it is tested before the status is printed;
  // the last line would otherwise report a success as the cause.
  if (apiErr->isDecodeFailure()) return apiErrorDiagnostic(*apiErr).summary;
  return fmt::format("{} answered {}", apiErr->requestLine(), apiErr->Status);
}

// "Config Map" as "config map", "Cloud IP" as "cloud IP": for use inside a sentence.
std::string inSentence(std::string s) {
  for (std::size_t at = 0; at < s.size(); at = s.find(' ', at) + 1) {
    const bool acronym = at + 1 < s.size() && std::isupper(static_cast<unsigned char>(s[at + 1]));
    if (!acronym) s[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[at])));
    // Leaves after the last word. Without this, find would return npos, adding 1 would wrap it to
    // 0, and the loop would start over without end.
    if (s.find(' ', at) == std::string::npos) break;
  }
  return s;
}

}  // namespace

// The most specific evidence wins. An answer with a definite refusal, or a request known not to
// have left, gives false even when the time-out passed; `timedOutDuring` counts only for an error
// that carries none of these details.
bool mayHaveTakenEffect(const kx::Error& err, bool timedOutDuring) {
  if (err.find<api::NoIdentifierError>() != nullptr) return true;
  // A success the body of which did not decode was carried out all the same.
  if (const auto* apiErr = err.find<api::APIError>())
    return net::leavesOutcomeOpen(apiErr->StatusCode) || apiErr->isDecodeFailure();
  if (const auto* noAnswer = err.find<net::NoAnswerError>()) return noAnswer->requestSent;
  return timedOutDuring;
}

bool deadlinePassed(const kx::Context& ctx) { return ctx.deadlineExceeded(); }

// The phrase follows the object's noun, as in: No server named "web" was found. A name that is
// present but empty still counts as a name.
std::string nameMatch(const std::optional<std::string>& name) {
  return name ? fmt::format("named \"{}\"", *name) : std::string("of any name");
}

// Returns the open error itself, since its detail holds the import commands and its text would
// give only the summary.
kx::Error unlessOpen(const kx::Error& err, std::string text) {
  return err.find<AmbiguousWriteError>() != nullptr ? err : kx::Error(std::move(text));
}

// A context past its deadline would end the lookup before it began. One that was cancelled is
// passed on unchanged, so a stopped run gets no extra time.
kx::Context contextForCheck(const kx::Context& ctx) {
  return deadlinePassed(ctx) ? kx::Context::background().withTimeout(kCheckTimeout) : ctx;
}

// The detail is built in two steps: first what is known of the request, then what the search
// found, which is a failure, nothing, or a list. Each path returns an error, even with no
// candidates, because the cloud may still be working on the request.
kx::Error ambiguousCreate(const OpenCreate& what, bool timed, const kx::Error& cause,
                          const kx::Result<std::vector<CreateCandidate>>& candidates) {
  const std::string object = inSentence(what.objectName);
  AmbiguousWriteError e;
  // An answer without an identifier keeps its own text: it is what the cloud said.
  const auto* apiErr = cause.find<api::APIError>();
  if (cause.find<api::NoIdentifierError>() != nullptr) {
    e.summary = cause.message();
    e.detail = fmt::format("The cloud answered that it created the {} but named none. ", object);
  } else if (apiErr != nullptr && apiErr->isDecodeFailure()) {
    const tf::Diagnostic undecoded = apiErrorDiagnostic(*apiErr);
    e.summary = undecoded.summary;
    e.detail = fmt::format("{} The answer was a success, so the cloud may have created the {}. ",
                           undecoded.detail, object);
  } else {
    e.summary = fmt::format("The {} may have been created: {}", object, describeCause(cause));
    e.detail = fmt::format(
        "The cloud may have created the {} although its answer was lost; the request was not sent again, "
        "since a second one could create a second {}. ",
        object, object);
  }
  // The resource's own name is not among the arguments, so the address holds a placeholder that
  // the messages ask the user to replace.
  const std::string address = what.terraformType + ".<NAME>";
  if (!candidates) {
    e.detail += fmt::format(
        "Looking for it failed ({}): look in the cloud for a {} {} before running terraform apply again; "
        "adopt one with: terraform import {} <ID> (with <NAME> this resource's name in the configuration).",
        candidates.error().message(), object, what.match, address);
    return kx::Error::of(std::move(e));
  }
  if (candidates->empty()) {
    e.detail += fmt::format(
        "No {} {}{} was found: the cloud most likely did not create one, unless it is still working on the "
        "request. Run terraform apply again; if one appears in the cloud later, delete it or adopt it with: "
        "terraform import {} <ID> (with <NAME> this resource's name in the configuration).",
        object, what.match, timed ? " created since the request was sent" : "", address);
    return kx::Error::of(std::move(e));
  }
  e.detail += timed ? fmt::format("Objects {} created since the request was sent:\n", what.match)
                    : fmt::format(
                          "Objects {} (the cloud gives no creation time for them: older ones are listed "
                          "too):\n",
                          what.match);
  for (const auto& c : *candidates) {
    e.detail += fmt::format("  {}  \"{}\"", c.ID, c.Name);
    // createOnce drops old objects only when they have a creation time, so an entry without one
    // can appear in a timed list too.
    if (c.CreatedAt) e.detail += fmt::format("  created {}", api::formatTime(*c.CreatedAt));
    e.detail += fmt::format("\n    terraform import {} {}\n", address, c.ID);
  }
  e.detail += fmt::format(
      "To keep the {} this resource asked for, run its import command with <NAME> replaced by this "
      "resource's name in the configuration (its address is {}); delete in the cloud any you do not want. "
      "Then run terraform apply again.",
      object, address);
  return kx::Error::of(std::move(e));
}

// `finding` has to be a whole sentence with its own full stop, since it is placed between two
// others.
kx::Error ambiguousAction(const std::string& action, const kx::Error& cause, const std::string& finding) {
  AmbiguousWriteError e;
  e.summary = fmt::format("The {} may have been carried out: {}", action, describeCause(cause));
  e.detail = fmt::format(
      "The cloud may have carried out the {} although its answer was lost; it was not sent again. {} Run "
      "terraform apply again once the cloud answers.",
      action, finding);
  return kx::Error::of(std::move(e));
}

}  // namespace kestrane
