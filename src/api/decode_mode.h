// How a body's unknown keys are treated: skipped (lenient) or refused (strict).
#pragma once

namespace api {

enum class DecodeMode { Lenient, Strict };

}  // namespace api
