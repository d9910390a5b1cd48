// Site wording (web_text) and switches (web_config), read from the application's dictionaries
// when they hold the key and from the tables otherwise. Area, label and key are quoted before
// they reach the SQL text, so no argument can change what a query does.
#include "data/web_text.hpp"

#include <charconv>
#include <memory>
#include <typeinfo>
#include <vector>

#include "data/data_helpers.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "platform/dictionary.hpp"

namespace quillon {
namespace {

constexpr std::string_view kBlankMarker = "[/BLANK]";

// The thread's dictionary in `slot`; an empty CaprockDCT.Dictionary is created and kept
// when none was handed in.
Object& Dictionary(std::shared_ptr<Object>& slot) {
  if (!slot) [[unlikely]]
    slot = CreateObject("CaprockDCT.Dictionary");
  return *slot;
}

// Any other dictionary object, through its Count, Exists and Item members.
const Variant* FindLateBound(std::shared_ptr<Object>& slot, std::string_view key, Variant& holder) {
  // The copy keeps the object alive while it is called, should a call replace the thread's slot.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  std::shared_ptr<Object> keep = slot;
  if (keep->Invoke("Count", CallKind::PropertyGet).ToLong() <= 0) return nullptr;
  std::vector<Variant> args{Variant(key)};
  if (!keep->Invoke("Exists", CallKind::Method, args).ToBool()) return nullptr;
  std::vector<Variant> itemArgs{Variant(key)};
  holder = keep->Invoke("Item", CallKind::Method, itemArgs);
  return &holder;
}

// The entry of `key` when the dictionary holds at least one entry and holds `key`, else
// null. Our own dictionary is read directly (one hash lookup, no lock while it is
// unchanged; the pointer lasts until the thread's next lookup); any other dictionary object
// through its members, its entry kept in `holder`.
inline const Variant* FindEntry(ThreadContext& ctx, std::shared_ptr<Object>& slot, std::string_view key,
                                Variant& holder) {
  Object& dict = Dictionary(slot);
  if (typeid(dict) == typeid(platform::CaprockDictionary)) [[likely]]
    return static_cast<const platform::CaprockDictionary&>(dict).Find(key, ctx);
  if (const auto* own = dynamic_cast<const platform::CaprockDictionary*>(&dict)) return own->Find(key, ctx);
  return FindLateBound(slot, key, holder);
}

// The boolean false that stands for "no row or a blank value".
bool IsFalse(const Variant& v) { return v.type() == VarType::Boolean && !v.ToBool(); }

const Variant& EmptyText() {
  static const Variant empty{std::string()};
  return empty;
}

// The setting's raw value: the dictionary's entry (a null entry as the empty text), else
// the table's trimmed setting or false. Points into the dictionary or at `holder`.
const Variant& RawSetting(ThreadContext& ctx, const std::string& key, Variant& holder) {
  if (const Variant* entry = FindEntry(ctx, ctx.DictWebConfig, key, holder))
    return entry->IsNull() ? EmptyText() : *entry;
  holder = GetSingleValue("SELECT setting FROM web_config WHERE global_config = '" + SqlQuote(key) + "'");
  return holder;
}

// A text that is a plain decimal number of at most four digits, as ToInteger reads it.
bool SmallInteger(const std::string& t, int16_t& out) {
  if (t.empty() || t.size() > 5) return false;
  int value = 0;
  size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size() || t.size() - i > 4) return false;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    value = value * 10 + (t[i] - '0');
  }
  out = static_cast<int16_t>(t[0] == '-' ? -value : value);
  return true;
}

// The usual text-to-boolean conversion, with the common stored forms read directly.
bool ToBoolean(const Variant& v) {
  if (v.type() == VarType::String) {
    const std::string& t = v.AsString();
    if (t == "False" || t == "false" || t == "0") return false;
    if (t == "True" || t == "true" || t == "1") return true;
  }
  return v.ToBool();
}

Variant Convert(const Variant& v, int16_t kind) {
  switch (kind) {
    case 1: {
      int16_t n = 0;
      if (v.type() == VarType::String && SmallInteger(v.AsString(), n)) return Variant(n);
      return Variant(v.ToInteger());
    }
    case 2:
      return Variant(v.ToDate());
    case 3:
      // Only the "missing" marker becomes the empty text; a stored "False" or "0" is returned as it is.
      return IsFalse(v) ? Variant(std::string()) : Variant(v.ToString());
    case 4:
      return Variant(ToBoolean(v));
    default:
      return v;
  }
}

bool SettingIsTrue(ThreadContext& ctx, const std::string& key) {
  Variant holder;
  return ToBoolean(RawSetting(ctx, key, holder));
}

bool LabelNameMode(ThreadContext& ctx) {
  const Object* config = ctx.DictWebConfig.get();
  const auto* own = config && typeid(*config) == typeid(platform::CaprockDictionary)
                        ? static_cast<const platform::CaprockDictionary*>(config)
                        : nullptr;
  // Off while our own settings dictionary says "globalShowLabel" is false: that answer is
  // kept in the thread's context until the dictionary changes.
  if (own && ctx.LabelModeOffId == own->Id() && ctx.LabelModeOffVersion == own->Version()) return false;
  static const std::string kShowLabel = "globalShowLabel", kMyIpOnly = "globalLabelsMyIPOnly",
                           kIpAddress = "globalLablesIPAddress";
  if (own) {
    const uint64_t version = own->Version();
    if (const Variant* entry = own->Find(kShowLabel, ctx); entry && !entry->IsNull() && !ToBoolean(*entry)) {
      ctx.LabelModeOffId = own->Id();
      ctx.LabelModeOffVersion = version;
      return false;
    }
  }
  if (!SettingIsTrue(ctx, kShowLabel)) return false;
  if (!SettingIsTrue(ctx, kMyIpOnly)) return true;
  Variant holder;
  const std::string ip = Convert(RawSetting(ctx, kIpAddress, holder), 3).ToString();
  return text::Trim(ip) == text::Trim(ctx.RemoteHostIP);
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
  struct Marker {
    std::string_view marker, note, shown;
  };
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
  Variant holder;
  return Convert(RawSetting(ThreadContext::Current(), key, holder), kind);
}

Variant GetWebText(const std::string& area, const std::string& label, const std::string& defaultText) {
  ThreadContext& ctx = ThreadContext::Current();
  const bool labelMode = LabelNameMode(ctx);

  // Key: area + label + text set in decimal, on the stack when it fits.
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits, ctx.TextID).ptr;
  const std::string_view textId(digits, static_cast<size_t>(end - digits));
  char small[192];
  std::string large;
  std::string_view key;
  if (area.size() + label.size() + textId.size() <= sizeof small) {
    // Byte loops: the parts are short, and a library copy call per part costs more.
    char* p = small;
    for (char ch : area) *p++ = ch;
    for (char ch : label) *p++ = ch;
    for (char ch : textId) *p++ = ch;
    key = std::string_view(small, static_cast<size_t>(p - small));
  } else {
    large.append(area).append(label).append(textId);
    key = large;
  }

  Variant holder;
  const Variant* found = FindEntry(ctx, ctx.DictShowText, key, holder);
  if (!found) {
    holder = GetSingleValue("SELECT web_text FROM web_text WHERE web_text_area = '" + SqlQuote(area) +
                            "' AND web_text_label = '" + SqlQuote(label) + "' AND text_id = " + std::string(textId));
    found = &holder;
  }

  if (!labelMode && found->type() == VarType::String) {
    // The usual case: a wording, handed back as the variant it is.
    if (found->AsString() == kBlankMarker) return Variant(std::string());
    if (!found->AsString().empty()) return *found;
  }

  std::string wording;
  if (found->type() == VarType::String) {
    // "[/BLANK]" blanks the label out: the empty text, not the default.
    if (found->AsString() != kBlankMarker) wording = found->AsString().empty() ? defaultText : found->AsString();
  } else if (found->IsNull() || IsFalse(*found)) {
    wording = defaultText;
  } else {
    wording = found->ToString();
    if (wording.empty()) wording = defaultText;
  }
  if (!labelMode) return Variant(std::move(wording));
  return Variant(Decorate(area, label, std::move(wording)));
}

}  // namespace quillon
