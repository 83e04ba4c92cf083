#pragma once
// Which download a Windows build offers from the download server's "/downloads/latest.json".

#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace velune::platform::windows {

// The JSON pointer of the Windows release's download address.
inline constexpr std::string_view kDownloadUrlPointer = "/downloads/windows/url";

// The string at kDownloadUrlPointer; nothing when the document has no such member or it is
// not a string.
std::optional<std::string> download_url(const json& document);

}  // namespace velune::platform::windows
