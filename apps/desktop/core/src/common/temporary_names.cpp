// The names of the temporary files that durable writes go through: the same on every system.
#include <random>

#include "common/file_io.hpp"

namespace velune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffixLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 8;

}  // namespace

fs::path temporary_prefix(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("tmp");
  return temp;
}

std::string temporary_suffix() {
  // Only a name that no other writer chose at the same moment is needed (the file is created
  // exclusively, and a taken name is simply drawn again), not a secret.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixLetters.size() - 1);
  std::string suffix(kSuffixLength, ' ');
  for (char& c : suffix) c = kSuffixLetters[pick(generator)];
  return suffix;
}

bool is_temporary_name_for(const fs::path& target, std::string_view name) {
  const std::string prefix = temporary_prefix(target).filename().string() + ".";
  if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix)) return false;
  return name.substr(prefix.size()).find_first_not_of(kSuffixLetters) == std::string_view::npos;
}

}  // namespace velune
