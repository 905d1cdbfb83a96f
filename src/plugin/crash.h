// Process-level reporting: fatal signals become a "panic: " report with a stack trace on
// standard error, which Terraform shows as the provider's crash; gRPC's own log lines are
// re-levelled into the plug-in's log format.
#pragma once

#include <string>

namespace plugin {

// Idempotent. The report is followed by the default action of the signal.
void installCrashHandler();

// Gives the calling thread its own alternate signal stack, so that a stack overflow on it is
// reported too; idempotent, freed when the thread ends. Every thread that runs provider code calls it.
void ensureAlternateSignalStack();

// A socket file removed if the process dies on a fatal signal; empty clears it.
void removeOnCrash(const std::string& path);

// Routes gRPC's log output to "[DEBUG]"/"[ERROR]" lines on standard error. Call before gRPC starts.
void routeGrpcLogs();

}  // namespace plugin
