// Test helpers of MailMerge and dedupe: calls through dispatch as a page makes them, on the
// seeded demo database. Demo rows used: individual members 1 Smith, 2 O'Brien, 3 Jones,
// 4 Dubois (member_ref equal to the individual's), organisation member 5 Northern Widgets Ltd;
// e-mail rows 1 and 2 Smith's, 3 O'Brien's, 4 Jones's, 5 Dubois's, 6 the organisation's and
// 7 its web site (type WWW). Merge fields: group 1 the individuals', group 2 the organisations'.
#pragma once

#include <gtest/gtest.h>

#include <quillon/quillon.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/thread_context.hpp"
#include "testing/errors.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::merge_test {

using ObjectPtr = std::shared_ptr<Object>;
using quillon::testing::CaughtError;
using quillon::testing::ErrorNumber;

inline Variant Call(const ObjectPtr& o, std::string_view member, std::vector<Variant> args = {}) {
  return o->Invoke(member, CallKind::Method, args);
}
inline Variant Get(const ObjectPtr& o, std::string_view property) { return o->Invoke(property, CallKind::PropertyGet); }
inline void Put(const ObjectPtr& o, std::string_view property, Variant value) {
  std::vector<Variant> args{std::move(value)};
  o->Invoke(property, CallKind::PropertyPut, args);
}

class SeededMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadContext::Current().SysDebug = false;
    ThreadContext::Current().OnErrorOnly = false;
    ThreadContext::Current().TextID = 1;  // the demo's web texts
  }
  void TearDown() override { ThreadContext::Current().SysDebug = false; }

  void Exec(const std::string& sql) const {
    auto c = db_.Open();
    c->Execute(sql);
    c->Close();
  }

  quillon::testing::SeededDatabase db_;
};

}  // namespace quillon::merge_test
