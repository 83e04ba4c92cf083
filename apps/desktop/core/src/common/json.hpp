#pragma once
// The JSON value model: nlohmann::json under the names the core uses.

#include <nlohmann/json.hpp>

namespace velune {

// Files use `json`, whose objects keep their members in ascending key order.
using json = nlohmann::json;
// Records sent to the page keep the member order their definition lists.
using ordered_json = nlohmann::ordered_json;

}  // namespace velune
