// Every typed API operation, gathered from the per-collection mixins.
#pragma once

namespace api {

class ClientCore;

class Operations {};

}  // namespace api
