// Private header: the mail-merge and join pages of the members area (pages_merge.cpp). The
// host has begun a RequestScope; every page is for signed-in members (the demo's staff).
#pragma once

#include "host.hpp"

namespace quillon::members {

// GET /mailmerge[?group=N]: the merge fields of a permission group to pick from, the e-mail
// body and the member references to merge for.
PageReply MailMergePage(const PageRequest& r);
// POST /mailmerge: the recipient list of the members' e-mail rows and the merged text for each;
// a recipient whose merge value is missing is marked as skipped.
PageReply MailMergePost(const PageRequest& r);
// GET /join: the form for a new member.
PageReply JoinPage(const PageRequest& r);
// POST /join: the duplicate searches over the entered details; the likely duplicates are shown
// and the member is created only when there are none or the staff member confirms.
PageReply JoinPost(const PageRequest& r);

}  // namespace quillon::members
