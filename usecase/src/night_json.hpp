// The night summary as JSON, shared by the summary file and the night page.
#pragma once

#include "orbilane/json_text.hpp"
#include "orbilane/night.hpp"

namespace orbilane::detail {

// With `page_links`, each field also has "page": the address of its page
// relative to the summary, percent-encoded from the folder's own bytes, so
// that a name that is not UTF-8 (shown with U+FFFD) still opens its page.
JsonValue night_json(const NightResult& night, bool page_links);

}  // namespace orbilane::detail
