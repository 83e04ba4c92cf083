/*
 * Decodes the page's JSON arguments into typed values, or into errors worded by invalid_text().
 * The decoders fetch their value through member(), which makes a missing key and an explicit null
 * look the same; each decoder then decides whether null means absent or is an error. Types are not
 * coerced. Secrets are handled apart: text_carries_secrets() is a cheap test on raw text, and
 * forget_secrets() wipes the keys inside a parsed tree, including the working copy that profile()
 * makes.
 */
#include "commands/args.hpp"

#include <limits>

#include "assistant/secure_bytes.hpp"

namespace velune::args {

// A plain substring search, not a parse: it also answers true when the word stands inside a value
// or a longer key.
bool text_carries_secrets(std::string_view text) {
  return text.find("apiKey") != std::string_view::npos;
}

// Works in place and recursively; scalars and null end the descent with false.
bool forget_secrets(json& args) {
  bool found = false;
  if (args.is_array()) {
    // The call stands left of ||, so a secret already found does not short-circuit the wiping of
    // later elements.
    for (json& element : args) found = forget_secrets(element) || found;
    return found;
  }
  if (!args.is_object()) return false;
  for (auto& [key, value] : args.items()) {
    if (key == "apiKey" && value.is_string()) {
      // Wiped through a reference to the string inside the tree; a copy from get() would leave the
      // original intact.
      wipe_secret(value.get_ref<std::string&>());
      found = true;
    } else {
      // An "apiKey" that is not a string is still searched, so a key nested below it is wiped too.
      found = forget_secrets(value) || found;
    }
  }
  return found;
}

std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

// For command "save", key "id" and reason "bad" this gives "invalid args `id` for command `save`:
// bad".
std::string invalid_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

namespace {

// The member, or null when the key is missing (or the arguments are not an object).
const json& member(const json& args, std::string_view key) {
  // Static, so that a reference to it can be returned. A found member is referenced inside args,
  // which must outlive the use.
  static const json null_value;
  if (!args.is_object()) return null_value;
  const auto it = args.find(key);
  return it == args.end() ? null_value : *it;
}

const char* type_name(const json& value) {
  // The library calls all numbers "number"; naming floats apart explains why 1.5 is refused where
  // an integer is expected.
  if (value.is_number_float()) return "a floating-point number";
  return value.type_name();
}

Result<std::optional<std::string>> optional_string_value(const json& value, std::string_view key,
                                                         std::string_view command) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) {
    return make_error(
        ErrorKind::invalid_argument,
        invalid_text(command, key,
                     std::string("invalid type: ") + type_name(value) + ", expected a string"));
  }
  return std::optional<std::string>{value.get<std::string>()};
}

Result<std::string> string_value(const json& value, std::string_view key,
                                 std::string_view command) {
  if (value.is_null()) {
    return make_error(ErrorKind::invalid_argument,
                      invalid_text(command, key, "missing required key " + std::string(key)));
  }
  auto text = optional_string_value(value, key, command);
  if (!text) return std::move(text).take_error();
  // The optional is surely filled here, since null was refused above.
  return std::move(*text.value());
}

}  // namespace

Result<std::string> text(const json& args, std::string_view key, std::string_view command) {
  return string_value(member(args, key), key, command);
}

Result<std::optional<std::string>> optional_text(const json& args, std::string_view key,
                                                 std::string_view command) {
  return optional_string_value(member(args, key), key, command);
}

Result<bool> boolean(const json& args, std::string_view key, std::string_view command) {
  const json& value = member(args, key);
  if (value.is_null()) {
    return make_error(ErrorKind::invalid_argument,
                      invalid_text(command, key, "missing required key " + std::string(key)));
  }
  // Neither 0 and 1 nor "true" and "false" as strings are accepted.
  if (!value.is_boolean()) {
    return make_error(
        ErrorKind::invalid_argument,
        invalid_text(command, key,
                     std::string("invalid type: ") + type_name(value) + ", expected a boolean"));
  }
  return value.get<bool>();
}

Result<std::optional<std::uint32_t>> optional_u32(const json& args, std::string_view key,
                                                  std::string_view command) {
  const json& value = member(args, key);
  if (value.is_null()) return std::optional<std::uint32_t>{};
  // Fractions and exponents parse as floating point and are refused even when whole.
  if (value.is_number_unsigned()) {
    // Read at 64 bits so the range test sees the real number: 4294967295 passes, while 4294967296
    // is refused instead of wrapping to 0.
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) {
      return std::optional<std::uint32_t>{static_cast<std::uint32_t>(number)};
    }
    return make_error(
        ErrorKind::invalid_argument,
        invalid_text(command, key,
                     "invalid value: integer `" + std::to_string(number) + "`, expected u32"));
  }
  // -0 parses as a signed integer; it is the number 0.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
    return std::optional<std::uint32_t>{0};
  }
  // What gets here is negative, as unsigned values and zero have returned above; -5 is reported as
  // integer `-5`.
  if (value.is_number_integer()) {
    return make_error(
        ErrorKind::invalid_argument,
        invalid_text(command, key,
                     "invalid value: integer `" + std::to_string(value.get<std::int64_t>()) +
                         "`, expected u32"));
  }
  // Floats, strings, booleans, arrays and objects end here, so 3.0 is refused as a floating-point
  // number.
  return make_error(
      ErrorKind::invalid_argument,
      invalid_text(command, key,
                   std::string("invalid type: ") + type_name(value) + ", expected u32"));
}

Result<std::uint32_t> u32(const json& args, std::string_view key, std::string_view command) {
  auto number = optional_u32(args, key, command);
  if (!number) return std::move(number).take_error();
  // Tests whether a number is present, not its value: 0 is a valid result.
  if (!number.value()) {
    return make_error(invalid_text(command, key, "missing required key " + std::string(key)));
  }
  return *number.value();
}

// All or nothing: the first bad element ends the decoding with an error, and no partial history is
// returned.
Result<std::vector<ChatTurn>> history(const json& args, std::string_view key,
                                      std::string_view command) {
  const json& value = member(args, key);
  std::vector<ChatTurn> turns;
  if (value.is_null()) return turns;
  if (!value.is_array()) {
    return make_error(invalid_text(
        command, key, std::string("invalid type: ") + type_name(value) + ", expected an array"));
  }
  turns.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const json& turn = value[i];
    // The index counts from zero, so a fault in the second turn is reported as "element 1: ".
    const std::string at = "element " + std::to_string(i) + ": ";
    if (!turn.is_object()) {
      return make_error(invalid_text(
          command, key, at + "invalid type: " + type_name(turn) + ", expected an object"));
    }
    const json& role = member(turn, "role");
    const json& content = member(turn, "content");
    // A missing role arrives as null from member() and fails the string test, so it gets the same
    // error as an unknown role.
    if (!role.is_string() || (role != "user" && role != "assistant")) {
      return make_error(invalid_text(command, key, at + "role must be \"user\" or \"assistant\""));
    }
    if (!content.is_string()) {
      return make_error(invalid_text(command, key, at + "content must be a string"));
    }
    turns.push_back(ChatTurn{role.get<std::string>(), content.get<std::string>()});
  }
  return turns;
}

// Both accepted forms are first brought into one object keyed by field name, so the checks below
// exist once. The returned input holds its own copy of the key, which the wipe of that object does
// not touch.
Result<SaveProfileInput> profile(const json& args, std::string_view key, std::string_view command) {
  const json& value = member(args, key);
  if (value.is_null()) {
    return make_error(ErrorKind::invalid_argument,
                      invalid_text(command, key, "missing required key " + std::string(key)));
  }
  // The record as an object with its keys, or as an array of its five values in field order.
  static constexpr std::string_view fields[] = {"id", "name", "apiUrl", "model", "apiKey"};
  // Must be declared before the guard below: locals are destroyed in reverse order, so the guard
  // still finds this object alive.
  json by_name = json::object();
  // The copy holds the key too: wiped however the decoding ends.
  struct Forget {
    json& copy;
    ~Forget() { (void)forget_secrets(copy); }
  } forget{by_name};
  if (value.is_array()) {
    // Optional fields must hold their place in the array form, as null: [null, "n", "u", "m",
    // null] has no id and no key.
    if (value.size() != 5) {
      return make_error(ErrorKind::invalid_argument,
                        invalid_text(command, key,
                                     "invalid length " + std::to_string(value.size()) +
                                         ", expected struct SaveProfileInput with 5 elements"));
    }
    for (std::size_t i = 0; i < 5; ++i) by_name[std::string(fields[i])] = value[i];
  } else if (value.is_object()) {
    // Unknown members are copied along and then ignored.
    by_name = value;
  } else {
    return make_error(ErrorKind::invalid_argument,
                      invalid_text(command, key,
                                   std::string("invalid type: ") + type_name(value) +
                                       ", expected struct SaveProfileInput"));
  }

  // Puts the field's name inside the reason, as in "name: missing field `name`", since the key
  // names the whole record.
  auto field_error = [&](std::string_view field, std::string reason) {
    return make_error(ErrorKind::invalid_argument,
                      invalid_text(command, key, std::string(field) + ": " + reason));
  };
  SaveProfileInput input;
  // Parallel to targets below: the same index pairs "apiUrl" with input.api_url. A new field needs
  // an entry in both arrays and a higher loop bound.
  const std::string_view required[] = {"name", "apiUrl", "model"};
  std::string* targets[] = {&input.name, &input.api_url, &input.model};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& field = member(by_name, required[i]);
    if (field.is_null())
      return field_error(required[i], "missing field `" + std::string(required[i]) + "`");
    if (!field.is_string()) {
      return field_error(required[i],
                         std::string("invalid type: ") + type_name(field) + ", expected a string");
    }
    *targets[i] = field.get<std::string>();
  }
  const std::string_view optional[] = {"id", "apiKey"};
  std::optional<std::string>* optional_targets[] = {&input.id, &input.api_key};
  for (std::size_t i = 0; i < 2; ++i) {
    const json& field = member(by_name, optional[i]);
    // Null or missing leaves the optional empty, whereas an empty string is stored as a present
    // value.
    if (field.is_null()) continue;
    if (!field.is_string()) {
      return field_error(optional[i],
                         std::string("invalid type: ") + type_name(field) + ", expected a string");
    }
    *optional_targets[i] = field.get<std::string>();
  }
  return input;
}

}  // namespace velune::args
