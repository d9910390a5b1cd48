// Each builder's fragment, with every row it can write, placed in a table inside a form and
// parsed by an HTML5 parser (tests/forms_html/parse_fragments.py, python3-html5lib). The only
// parse errors allowed are those the fragments' fixed texts force; each is listed with why.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "forms/form_fixture.hpp"

namespace quillon::testing {
namespace {

struct Page {
  std::string name;
  std::string body;                  // what stands between <form><table> and </table></form>
  std::vector<std::string> allowed;  // html5lib error codes the fixed texts force
};

class Html5Parse : public FormTest {
 protected:
  std::string Build(const char* member, std::vector<Variant> args) { return Call(member, args).ToString(); }
  std::string Refs(const char* type, std::initializer_list<const char*> codes) {
    std::string s;
    for (const char* c : codes) s += (s.empty() ? "" : ",") + std::to_string(LookupRef(type, c));
    return s;
  }
};

// Why the allowed errors occur:
//  - unexpected-hidden-input-in-table: the hidden fields stand between the rows, directly in
//    the table, as the fragments write them; the parser keeps them in the table and the form.
//  - duplicate-attribute: the style texts of several validator fields carry type="text"
//    after the type="text" the validator writes; the parser keeps the first.
//  - non-void-element-with-trailing-solidus: those hidden fields end in "/>" as the validator
//    writes them; html5lib does not acknowledge the self-closing flag of an input it places
//    in a table (for input, a void element, the flag is allowed and changes nothing).
//  - unexpected-end-tag-in-table-body: the telephone fragment's default-number row writes its
//    type row before the closing </tr> of the row it opened, so that </tr> closes nothing.
TEST_F(Html5Parse, EveryBuildersFragmentParses) {
  const std::string kHiddenInTable = "unexpected-hidden-input-in-table";
  const std::string kSolidus = "non-void-element-with-trailing-solidus";
  const std::string kDuplicate = "duplicate-attribute";
  SetConfig("globalEnablePaf", "True");
  const Variant v = ValidatorArg();
  std::vector<Page> pages;

  AddressArgs address;
  address.details = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048;
  address.mandatory = 64 | 512;
  address.display = "Flat 2";
  address.add1 = "10 \"High\" <Street> & Co";  // values that would break the markup unencoded
  address.typeList = Refs("LOCT", {"HOME", "WORK"});
  address.type = LookupRef("LOCT", "HOME");
  address.main = "N";
  address.pafPrefix = "home";
  pages.push_back({"address", Build("BuildAddress", address.Args(v)), {kHiddenInTable, kSolidus}});

  UserArgs user;
  user.details = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512;
  user.readonly = 8;
  user.surname = "O'Brien \"<b>\"";
  user.gender = "F";
  user.altView = 1024 | 2048;
  user.salutation = "Dear Jo";
  user.emailType = LookupRef("EMLT", "HOME");
  user.emailTypeList = Refs("EMLT", {"HOME", "WORK"});
  user.telephoneType = LookupRef("TELT", "TELHOME");
  user.telephoneTypeList = Refs("TELT", {"TELHOME", "MOBILE"});
  user.faxType = LookupRef("TELT", "FAXHOME");
  user.faxTypeList = Refs("TELT", {"FAXHOME"});
  pages.push_back({"user", Build("BuildUser", user.Args(v)), {kDuplicate}});

  CompanyArgs company;
  company.details = 16 | 32 | 64 | 2 | 2048 | 4096;
  company.readonly = 16 | 1024;
  company.name = "Acme";
  company.telNo = "7946 0000";
  company.showParent = 1;
  company.parentName = "Acme Holdings";
  company.orgTypeList = Refs("ORGT", {"LTD", "CHARITY"});
  company.orgStsList = Refs("ORGS", {"ACTIVE"});
  company.emailTypeList = Refs("EMLT", {"WORK"});
  company.emailType = LookupRef("EMLT", "WORK");
  pages.push_back({"company", Build("BuildCompany", company.Args(v)), {kHiddenInTable, kSolidus, kDuplicate}});

  GrabArgs grab;
  grab.details = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 2048;
  grab.details1 = 2 | 4;
  grab.emailTypeList = Refs("EMLT", {"HOME"});
  grab.emailType = LookupRef("EMLT", "HOME");
  pages.push_back({"grab", Build("BuildGrabDetails", grab.Args(v)), {kHiddenInTable, kSolidus}});

  TelephoneArgs telephone;
  telephone.isNew = true;
  telephone.addType = LookupRef("TELT", "TELHOME");
  telephone.isMain = "Y";
  telephone.typeList = Refs("TELT", {"TELHOME", "MOBILE"});
  // The telephone fragment is a table of its own: the page places it in a cell.
  pages.push_back({"telephone",
                   "<tr><td>" + Build("BuildTelephone", telephone.Args(v)) + "</td></tr>",
                   {"unexpected-end-tag-in-table-body"}});

  EmailArgs email;
  email.email = "a@b.org";
  email.readonly = true;
  email.main = true;
  email.type = LookupRef("EMLT", "HOME");
  email.typeList = Refs("EMLT", {"HOME", "WORK"});
  pages.push_back({"email", Build("BuildEmail", email.Args(v)), {kDuplicate}});

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quillon-html5-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string command = "/usr/bin/python3 " + std::string(QUILLON_SOURCE_DIR) + "/tests/forms_html/parse_fragments.py";
  for (const Page& p : pages) {
    ASSERT_FALSE(p.body.empty()) << p.name;
    std::ofstream html(dir / (p.name + ".html"), std::ios::binary);
    html << "<!DOCTYPE html>\r\n<html><head><title>" << p.name
         << "</title></head><body>\r\n<form method=\"post\" action=\"post.asp\">\r\n<table>\r\n"
         << p.body << "</table>\r\n</form>\r\n</body></html>\r\n";
    std::ofstream allowed(dir / (p.name + ".allowed"));
    for (const std::string& code : p.allowed) allowed << code << "\n";
    command += " " + (dir / (p.name + ".html")).string();
  }
  command += " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find(std::to_string(pages.size()) + " pages parsed, 0 findings"), std::string::npos) << output;
}

}  // namespace
}  // namespace quillon::testing
