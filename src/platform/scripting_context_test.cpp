// The page's scripting context, filled and read late-bound as a C++ page and the form
// validator use it.
#include "platform/scripting_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::platform {
namespace {

Variant Call(Object& o, const char* member, std::vector<Variant> args = {}, CallKind kind = CallKind::Method) {
  return o.Invoke(member, kind, args);
}

TEST(ScriptingContext, PostedFieldsByNameJoinedAsTheHostJoinsThem) {
  std::shared_ptr<Object> context = CreateObject("Host.ScriptingContext");
  std::shared_ptr<Object> request = Call(*context, "Request", {}, CallKind::PropertyGet).ToObject();
  ASSERT_TRUE(request);
  Call(*context, "AddFormField", {"Colour", "red"});
  Call(*context, "AddFormField", {"Surname", "O'Brien <b>"});
  Call(*context, "AddFormField", {"colour", "blue"});  // the same field: names ignore letter case
  Call(*context, "AddFormField", {"Empty", ""});
  Call(*context, "AddFormField", {"Empty", ""});

  struct Case {
    const char* name;
    const char* posted;
  } cases[] = {{"Colour", "red, blue"}, {"COLOUR", "red, blue"}, {"Surname", "O'Brien <b>"},
               {"Empty", ", "},         {"Missing", ""},         {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(Call(*request, "Form", {c.name}), Variant(c.posted)) << c.name;

  // The Request handed out earlier sees what is added later; a second context is separate.
  Call(*context, "AddFormField", {"Late", "1"});
  EXPECT_EQ(Call(*request, "Form", {"Late"}), Variant("1"));
  std::shared_ptr<Object> other = CreateObject("Host.ScriptingContext");
  EXPECT_EQ(Call(*Call(*other, "Request").ToObject(), "Form", {"Colour"}), Variant(""));
}

}  // namespace
}  // namespace quillon::platform
