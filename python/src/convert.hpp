// Conversions between core values and Python objects.
#pragma once

#include "binding.hpp"
#include "vorn/yaml.hpp"

namespace vorn::py {

// A YAML tree as plain Python objects: mappings keep only string keys (tags
// removed), tagged values become None, unsigned integers above the signed
// range become floats.
PyRef yaml_value_to_py(const yaml::Node& node);

}  // namespace vorn::py
