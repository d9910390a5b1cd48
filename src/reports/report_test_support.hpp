// Test helpers of the report classes: calls through dispatch as a page makes them, and the
// seeded demo report ("Members by region": definitions Region, StartDate, EndDate, Status;
// page instances "Northern members 2024" with a saved Region, "Joined in the first quarter"
// with saved dates, "All members" with none).
#pragma once

#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/errors.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::report_test {

using ObjectPtr = std::shared_ptr<Object>;
using quillon::testing::ErrorNumber;

template <class... A>
Variant Call(const ObjectPtr& o, std::string_view member, A&&... a) {
  std::vector<Variant> args{Variant(std::forward<A>(a))...};
  return o->Invoke(member, CallKind::Method, args);
}
inline Variant Get(const ObjectPtr& o, std::string_view property) { return o->Invoke(property, CallKind::PropertyGet); }
inline void Put(const ObjectPtr& o, std::string_view property, Variant value) {
  std::vector<Variant> args{std::move(value)};
  o->Invoke(property, CallKind::PropertyPut, args);
}
inline ObjectPtr Obj(const Variant& v) { return v.ToObject(); }

// Walks a NewEnum enumerator through dispatch, as a page's For Each does.
inline std::vector<ObjectPtr> Walk(const ObjectPtr& owner) {
  ObjectPtr e = Obj(Get(owner, "NewEnum"));
  std::vector<ObjectPtr> items;
  while (Call(e, "MoveNext").ToBool()) items.push_back(Obj(Call(e, "Current")));
  return items;
}

class SeededReport : public ::testing::Test {
 protected:
  quillon::testing::SeededDatabase db_;

  int32_t Single(const std::string& sql) const {
    auto c = db_.Open();
    auto r = c->Execute(sql);
    int32_t v = r->Field(0).ToLong();
    r->Close();
    c->Close();
    return v;
  }
  void Exec(const std::string& sql) const {
    auto c = db_.Open();
    c->Execute(sql);
    c->Close();
  }
  std::string Text(const std::string& sql) const {
    auto c = db_.Open();
    auto r = c->Execute(sql);
    std::string v = r->Field(0).ToString();
    r->Close();
    c->Close();
    return v;
  }
  int16_t ReportRef() const {
    return static_cast<int16_t>(Single("SELECT Report_REF FROM Report WHERE ReportName = 'Members by region'"));
  }
  int16_t PageRef(const std::string& name) const {
    return static_cast<int16_t>(
        Single("SELECT ReportPageInstance_REF FROM ReportPageInstance WHERE PageName = '" + name + "'"));
  }
  int16_t DefinitionRef(const std::string& passName) const {
    return static_cast<int16_t>(
        Single("SELECT ReportParameterDefinition_REF FROM ReportParameterDefinition WHERE ParameterPassName = '" +
               passName + "'"));
  }
  ObjectPtr LoadedReport(const std::string& context = "") const {
    ObjectPtr r = CreateObject("quillon.Report");
    Call(r, "LoadReport", ReportRef(), context);
    return r;
  }
  ObjectPtr LoadedPage(const std::string& name, const std::string& context = "tester") const {
    ObjectPtr p = CreateObject("quillon.ReportPageInstance");
    Call(p, "LoadPageInstance", PageRef(name), context);
    return p;
  }
};

}  // namespace quillon::report_test
