#pragma once
// placeholder until the simulated reader can make the real one
namespace ridgemark::fingerprint { inline constexpr char kReferenceTemplate[] = "PLACEHOLDER"; }
