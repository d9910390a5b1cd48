// Private header: filling the application's two dictionaries from the tables.
//
// DictShowText: key = web_text_area + web_text_label + text_id in decimal, joined without
// separators (a null part adds nothing); value = web_text (null kept as null).
// DictWebConfig: key = global_config; value = setting. Rows with a null key are left out;
// when a key occurs twice the first row in the table's order is kept.
//
// Each call opens its own connection (connectionString, or the thread's when empty; the
// thread's string is not changed), reads with one query, and closes it. Database failures
// propagate as quillon::Error.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dictionary.hpp"

namespace quillon {

using DictionaryEntries = std::vector<std::pair<std::string, Variant>>;

DictionaryEntries ReadShowTextEntries(const std::string& connectionString);
DictionaryEntries ReadWebConfigEntries(const std::string& connectionString);
platform::VariantMap ToVariantMap(DictionaryEntries&& entries);

struct WebDictionaryCounts {
  int32_t showText = 0;
  int32_t webConfig = 0;
};

// Replaces the contents of both dictionaries with the tables' rows. Either object may be a
// CaprockDCT.Dictionary (filled in one swap) or any object offering RemoveAll and Add(key,
// item), which are then called late-bound.
WebDictionaryCounts FillWebDictionaries(const std::string& connectionString, Object& showText, Object& webConfig);

}  // namespace quillon
