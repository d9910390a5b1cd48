// Site wording (web_text) and switches (web_config), read from the application's dictionaries
// when they hold the key and from the tables otherwise. Area, label and key are quoted before
// they reach the SQL text, so no argument can change what a query does.
#include "core/web_text.hpp"

#include <charconv>
#include <memory>
#include <vector>

#include "core/data_helpers.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "platform/dictionary.hpp"

namespace quillon {
namespace {

constexpr std::string_view kBlankMarker = "[/BLANK]";

// The thread's dictionary in `slot`; an empty CaprockDCT.Dictionary is created and kept
// when none was handed in.
Object& Dictionary(std::shared_ptr<Object>& slot) {
  if (!slot) slot = CreateObject("CaprockDCT.Dictionary");
  return *slot;
}

// True and the entry (a null entry as the empty text) when the dictionary holds at least one
// entry and holds `key`. Our own dictionary is read directly with one hash lookup; any other
// dictionary object through its Count, Exists and Item members.
bool FindEntry(std::shared_ptr<Object>& slot, std::string_view key, Variant& out) {
  Object& dict = Dictionary(slot);
  if (const auto* own = dynamic_cast<const platform::CaprockDictionary*>(&dict)) {
    if (!own->Lookup(key, out)) return false;
  } else {
    std::shared_ptr<Object> keep = slot;  // the object stays alive while it is called
    if (keep->Invoke("Count", CallKind::PropertyGet).ToLong() <= 0) return false;
    std::vector<Variant> args{Variant(key)};
    if (!keep->Invoke("Exists", CallKind::Method, args).ToBool()) return false;
    std::vector<Variant> itemArgs{Variant(key)};
    out = keep->Invoke("Item", CallKind::Method, itemArgs);
  }
  if (out.IsNull()) out = Variant(std::string());
  return true;
}

// The boolean false that stands for "no row or a blank value".
bool IsFalse(const Variant& v) { return v.type() == VarType::Boolean && !v.ToBool(); }

Variant RawSetting(const std::string& key) {
  Variant v;
  if (FindEntry(ThreadContext::Current().DictWebConfig, key, v)) return v;
  return GetSingleValue("SELECT setting FROM web_config WHERE global_config = '" + SqlQuote(key) + "'");
}

bool LabelNameMode() {
  if (!GetWebConfig("globalShowLabel", 4).ToBool()) return false;
  if (!GetWebConfig("globalLabelsMyIPOnly", 4).ToBool()) return true;
  const std::string ip = GetWebConfig("globalLablesIPAddress", 3).ToString();
  return text::Trim(ip) == text::Trim(ThreadContext::Current().RemoteHostIP);
}

// Shows the label's area and key in front of its text, registering a label the table lacks.
std::string Decorate(const std::string& area, const std::string& label, std::string wording) {
  const Variant found = GetSingleValue("SELECT web_text_label FROM web_text WHERE web_text_area = '" + SqlQuote(area) +
                                       "' AND web_text_label = '" + SqlQuote(label) + "'");
  if (IsFalse(found) || text::LCase(found.ToString()) != text::LCase(label)) {
    ExecuteSql("INSERT into web_text (web_text_label, web_text_area, text_id) VALUES ('" + SqlQuote(label) + "', '" +
               SqlQuote(area) + "', 1)");
  }
  std::string out = "(" + area + "/" + label + ")" + std::move(wording);
  struct Marker { std::string_view marker, note, shown; };
  static constexpr Marker kMarkers[] = {
      {"[/VAR]", "<br><b><i> VAR available</i></b>", "<i>(var)</i><u>[/VAR]</u>"},
      {"[/VAR1]", "<br><b><i> VAR1 available</i></b>", "<i>(var1)</i><u>[/VAR1]</u>"},
      {"[/VAR2]", "<br><b><i> VAR2 available</i></b>", "<i>(var2)</i><u>[/VAR2]</u>"},
  };
  for (const Marker& m : kMarkers)
    if (out.find(m.marker) != std::string::npos) out += m.note;
  for (const Marker& m : kMarkers) out = text::Replace(out, m.marker, m.shown);
  return out;
}

}  // namespace

Variant GetWebConfig(const std::string& key, int16_t kind) {
  Variant v = RawSetting(key);
  switch (kind) {
    case 1:
      return Variant(v.ToInteger());
    case 2:
      return Variant(v.ToDate());
    case 3:
      // Only the "missing" marker becomes the empty text; a stored "False" or "0" is returned as it is.
      return IsFalse(v) ? Variant(std::string()) : Variant(v.ToString());
    case 4:
      return Variant(v.ToBool());
    default:
      return v;
  }
}

Variant GetWebText(const std::string& area, const std::string& label, const std::string& defaultText) {
  const bool labelMode = LabelNameMode();
  ThreadContext& ctx = ThreadContext::Current();

  // Key: area + label + text set in decimal, built in a per-thread buffer.
  thread_local std::string key;
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, ctx.TextID).ptr;
  key.assign(area).append(label).append(digits, end);

  Variant found;
  if (!FindEntry(ctx.DictShowText, key, found)) {
    found = GetSingleValue("SELECT web_text FROM web_text WHERE web_text_area = '" + SqlQuote(area) +
                           "' AND web_text_label = '" + SqlQuote(label) +
                           "' AND text_id = " + std::string(digits, end));
  }

  std::string wording;
  if (found.type() == VarType::String && found.AsString() == kBlankMarker) {
    // The label is blanked out: the empty text, not the default.
  } else if (IsFalse(found)) {
    wording = defaultText;
  } else {
    wording = found.ToString();
    if (wording.empty()) wording = defaultText;
  }
  if (!labelMode) return Variant(std::move(wording));
  return Variant(Decorate(area, label, std::move(wording)));
}

}  // namespace quillon
