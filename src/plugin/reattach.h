// Managed debug mode: the instructions that let Terraform attach to a plug-in started by hand.
#pragma once

#include <string>
#include <string_view>

#include "plugin/handshake.h"

namespace plugin {

// The TF_REATTACH_PROVIDERS value: {"<address>":{"Protocol":"grpc","ProtocolVersion":5,
// "Pid":N,"Test":true,"Addr":{"Network":...,"String":...}}}. Test=true keeps Terraform from
// shutting the process down after a command.
std::string reattachJSON(std::string_view providerAddress, int pid, const ListenAddress& addr);

// The text printed on standard output, shell-quoted for POSIX shells.
std::string reattachInstructions(std::string_view providerAddress, int pid, const ListenAddress& addr);

}  // namespace plugin
