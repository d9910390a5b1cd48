// Private header: site wording and switches, from the application's dictionaries first and
// the tables web_text and web_config otherwise. Neither function writes into a dictionary.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <string>

namespace quillon {

// The label's wording in the thread's text set, with the fallbacks and the label-name mode.
Variant GetWebText(const std::string& area, const std::string& label, const std::string& defaultText);
// A site setting converted by kind: 1 Integer, 2 Date, 3 text, 4 Boolean, else the raw value.
Variant GetWebConfig(const std::string& key, int16_t kind);

}  // namespace quillon
