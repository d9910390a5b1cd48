// Name forms: templates from app_profile with their defaults, initials and first words.
#include "contacts/people_test_support.hpp"

#include "core/thread_context.hpp"

namespace quillon::people_test {
namespace {

class Names : public AddressTest {
 protected:
  void SetTemplate(const std::string& entry, const std::string& value) {
    Exec("DELETE FROM app_profile WHERE entry = '" + entry + "'");
    Exec("INSERT INTO app_profile (section, entry, value) VALUES ('LabelName', '" + entry + "', '" + value + "')");
  }
  std::string Name(const std::string& member, std::vector<Variant> args) { return Call(member, args).ToString(); }
};

TEST_F(Names, DefaultsApplyWithoutAUsableTemplate) {
  Exec("DELETE FROM app_profile");
  EXPECT_EQ(Name("GetSalutationName", {"Mr", "Smith"}), "Mr Smith");
  EXPECT_EQ(Name("GetSalutationName", {"", "Smith"}), "Smith");
  EXPECT_EQ(Name("GetLabelName", {"Dr", "Jones", "Mary Ann"}), "Dr Jones");
  EXPECT_EQ(Name("GetKnownAsName", {"Dr", "Jones", "Mary Ann"}), "Mary");
  EXPECT_EQ(Name("GetSalutationName", {}), "");

  // A value of only blanks, and a value that reads "False", count as no template.
  for (const char* unusable : {"   ", "False"}) {
    SetTemplate("Salutation", unusable);
    EXPECT_EQ(Name("GetSalutationName", {"Mr", "Smith"}), "Mr Smith") << unusable;
  }
}

TEST_F(Names, StoredTemplatesReplaceTheirTokensInOrder) {
  struct Case {
    const char* tmpl;
    std::vector<Variant> args;  // Title, Surname, Forenames, Honour, Initials
    const char* expected;
  } cases[] = {
      {"Dear <Title> <Surname>", {"Dr", "Jones"}, "Dear Dr Jones"},
      {"Dear <title> <Surname>", {"Dr", "Jones"}, "Dear <title> Jones"},
      {"<Title> <Forenames> <Surname>", {"Mr", "Smith"}, "Mr  Smith"},
      {"<Initials> <Surname>, <Honours>", {"Mr", "Smith", "John Paul", "OBE", "J P"}, "J P Smith, OBE"},
      // A token inside an earlier replacement is replaced by the later step.
      {"<Title>!", {"<Surname>", "Smith"}, "Smith!"},
      {"  <Forename1> <Surname>  ", {"Mr", "Smith", "John Paul"}, "<Forename1> Smith"},
  };
  for (const Case& c : cases) {
    SetTemplate("Label", c.tmpl);
    EXPECT_EQ(Name("GetLabelName", c.args), c.expected) << c.tmpl;
  }
}

TEST_F(Names, TokensInsideValuesCannotMultiplyTheTextWithoutBound) {
  // Each token in a value is replaced again by a later step: a thousand tokens times a long
  // value would be megabytes, and nested values gigabytes.
  auto repeated = [](const std::string& token) {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += token;
    return s;
  };
  const std::string longWord(2000, 'x');
  EXPECT_EQ(ErrorOf([&] { Name("GetLabelName", {repeated("<Surname>"), longWord}); }), err::kInvalidCall);
  SetTemplate("KnownAs", "<Title>");
  EXPECT_EQ(ErrorOf([&] { Name("GetKnownAsName", {repeated("<Forename1>"), "", longWord}); }), err::kInvalidCall);
  // Long values that do not multiply are fine.
  EXPECT_EQ(Name("GetLabelName", {longWord, longWord}), longWord + "  " + longWord);  // no initials
}

TEST_F(Names, KnownAsCutsTheCallersForenamesAfterTheWholeForenamesWereUsed) {
  std::vector<Variant> args{"Mr", "Smith", "John Paul"};
  EXPECT_EQ(Call("GetKnownAsName", args).ToString(), "John");  // demo template "<Forename1>"
  EXPECT_EQ(args[2], Variant("John"));

  SetTemplate("KnownAs", "<Forenames> / <Forename1>");
  args = {"", "", "Anna Maria Luisa"};
  EXPECT_EQ(Call("GetKnownAsName", args).ToString(), "Anna Maria Luisa / Anna");
  EXPECT_EQ(args[2], Variant("Anna"));

  // The salutation and label forms leave the caller's forenames alone.
  args = {"Mr", "Smith", "John Paul"};
  Call("GetLabelName", args);
  EXPECT_EQ(args[2], Variant("John Paul"));
}

TEST_F(Names, ConnectionStringArgumentStaysInTheThreadContext) {
  const std::string mine = db_.ConnectionString();
  ThreadContext::Current().ConnectionString = "Data Source=/nonexistent/dir/none.db";
  std::vector<Variant> args{"Mr", "Smith", "", "", "", mine};
  EXPECT_EQ(Call("GetSalutationName", args).ToString(), "Dear Mr Smith");
  EXPECT_EQ(ThreadContext::Current().ConnectionString, mine);
}

TEST_F(Names, DatabaseFailureFailsTheCall) {
  Exec("DROP TABLE app_profile");
  EXPECT_EQ(ErrorOf([&] { Name("GetKnownAsName", {"Mr", "Smith", "John"}); }), err::kDatabase);

  // Nor do the operations that use the name forms trap it, with SysDebug on.
  std::vector<Variant> on{true}, off{false};
  Call("SysDebug", on);
  std::vector<Variant> args{"Mr", "John", "Smith"};
  const int failed = ErrorOf([&] { Call("AddIndividual", args); });
  Call("SysDebug", off);
  EXPECT_EQ(failed, err::kDatabase);
  EXPECT_EQ(addr_->Invoke("LastError", CallKind::PropertyGet), Variant(""));
  EXPECT_EQ(LastSql(), "");
  EXPECT_EQ(Value("SELECT count(*) FROM individual WHERE forenames = 'John'").ToLong(), 0);
}

TEST_F(Names, Initials) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},         {"a", "a"},           {"anne", "a"},
      {"a b", "A B"},   {"john paul", "J P"}, {"mary-jane", "M-J"},
      {"J.R.", "J.R."}, {" ann", "  A"},      {"élodie marie", "É M"},
      {"ann ", "A "},
  };
  for (const Case& c : cases) EXPECT_EQ(Name("GetInitials", {c.in}), c.out) << c.in;
  EXPECT_EQ(ErrorOf([&] { Name("GetInitials", {std::string(32768, 'a')}); }), err::kOverflow);
  EXPECT_EQ(Name("GetInitials", {std::string(32767, 'a')}).size(), 1u);
}

TEST_F(Names, FirstWordCutsTheArgumentToItsFirstWord) {
  struct Case {
    Variant in;
    const char* result;
    Variant after;
  } cases[] = {
      {Variant("John Paul"), "John", Variant("John")},
      {Variant("John"), "John", Variant("John")},
      {Variant(" leading"), "", Variant("")},
      {Variant(""), "", Variant("")},
      {Variant::Null(), "", Variant("")},
      {Variant(int32_t{42}), "42", Variant(int32_t{42})},
  };
  for (const Case& c : cases) {
    std::vector<Variant> args{c.in};
    EXPECT_EQ(Call("GetFirstWord", args).ToString(), c.result);
    EXPECT_EQ(args[0], c.after);
  }
}

}  // namespace
}  // namespace quillon::people_test
