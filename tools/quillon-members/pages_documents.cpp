// The CPD statement page. A page writer's view of quillon.WordDoc: the statement is made by
// GenerateCPDDocument from the site's template, with the member's main address and e-mail
// filled through two queued bookmark queries, into a temporary file that is read back, sent
// as the reply and removed. The site's own read (site_data.hpp) lists the member's programmes
// (only numbers reach the SQL); a programme that is not the member's is never generated.
#include "pages_documents.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/settings.hpp"
#include "pages.hpp"
#include "site_data.hpp"

namespace quillon::members {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDocxType = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

// The template the site's statements are made from: the setting "members_cpd_template", else
// the source tree's while there is one, else the installed copy.
std::string TemplatePath() {
  const std::string tree = QUILLON_MEMBERS_CPD_TEMPLATE;
  return settings::Get("members_cpd_template",
                       access(tree.c_str(), R_OK) == 0 ? tree : std::string(QUILLON_MEMBERS_CPD_TEMPLATE_INSTALLED));
}

}  // namespace

PageReply StatementPage(const PageRequest& r) {
  const auto programmes = Programmes(r.connection, r.member->individualRef);
  std::string body;
  if (programmes.empty()) {
    body = Notice("no-programmes", "note", "You are not enrolled on a CPD programme.");
  } else {
    body =
        "<p>Your continuing professional development statement lists each period of a programme with its "
        "activities. It downloads as a word-processor document (.docx).</p>\n<table id=\"programmes\">\n"
        "<tr><th>Programme</th><th>From</th><th>To</th><th>Status</th><th>Statement</th></tr>\n";
    for (const Programme& p : programmes) {
      const std::string ref = std::to_string(p.ref);
      body += "<tr><td>" + Html(p.name) + "</td><td>" + Html(p.start) + "</td><td>" + Html(p.end) + "</td><td>" +
              Html(p.status) + "</td><td><a id=\"download-" + ref + "\" href=\"/statement/download?programme=" + ref +
              "\">Download statement</a></td></tr>\n";
    }
    body += "</table>\n";
  }
  return Page(200, Layout(r, "CPD statement", body));
}

PageReply StatementDownload(const PageRequest& r) {
  const std::optional<int32_t> ref = Whole(FieldValue(r.query, "programme"));
  if (!ref || *ref < 1 || Programmes(r.connection, r.member->individualRef, *ref).empty())
    return Page(404, Layout(r, "CPD statement", Notice("not-yours", "error", "There is no such programme of yours.")));

  const std::string member = std::to_string(r.member->individualRef);
  auto doc = CreateObject("quillon.WordDoc");
  Put(doc, "IndProgrammeRef", Variant(*ref));
  Put(doc, "WordTableFormat", Variant(int16_t{8}));
  for (const std::string& sql :
       {"SELECT location_ref AS homeAddress FROM individual_loc WHERE main_location = 'Y' AND valid_to IS NULL AND "
        "individual_ref = " +
            member,
        "SELECT email_address AS EmailAddress FROM email WHERE main_email = 'Y' AND individual_ref = " + member})
    Call(doc, "AddSqlBookMark", {Variant(sql)});
  const fs::path file = fs::temp_directory_path() / ("quillon-statement-" + RandomId() + ".docx");
  const bool made =
      Call(doc, "GenerateCPDDocument", {Variant(TemplatePath()), Variant(file.string()), Variant(r.connection)})
          .ToBool();
  std::string bytes;
  if (made) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  std::error_code ec;
  fs::remove(file, ec);
  if (!made) {
    const std::string why = "The statement could not be made: error " + Get(doc, "ErrNo").ToString() + ": " +
                            Get(doc, "ErrDesc").ToString();
    return Page(500, Layout(r, "CPD statement", Notice("failed", "error", why)));
  }
  PageReply reply;
  reply.html = std::move(bytes);
  reply.contentType = kDocxType;
  reply.attachmentName = "cpd-statement-" + std::to_string(*ref) + ".docx";
  return reply;
}

}  // namespace quillon::members
