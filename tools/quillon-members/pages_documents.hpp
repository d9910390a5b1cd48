// Private header: the CPD statement page of the members area (pages_documents.cpp). The host
// has begun a RequestScope; both pages are for signed-in members.
#pragma once

#include "host.hpp"

namespace quillon::members {

// GET /statement: the member's CPD programmes, each with a link that downloads its statement.
PageReply StatementPage(const PageRequest& r);
// GET /statement/download?programme=N: the statement of one of the member's programmes as a
// .docx attachment made by quillon.WordDoc; 404 for a programme that is not the member's.
PageReply StatementDownload(const PageRequest& r);

}  // namespace quillon::members
