// Private header: the reports page of the members area (pages_reports.cpp). The host has begun
// a RequestScope; every page is for signed-in members.
#pragma once

#include "host.hpp"

namespace quillon::members {

// GET /reports: every report of the store with its page instances and their parameters, a
// form per page instance to change the values, a link per page instance to its render address.
PageReply ReportsPage(const PageRequest& r);
// POST /reports: the changed values of one page instance, checked against their data types and
// saved through the instance's parameter set; a refused value stores nothing.
PageReply ReportsPost(const PageRequest& r);
// GET /RenderReport.asp: the render address checked digest by digest; the parameters it
// carries when every digest matches, 403 otherwise.
PageReply RenderReportPage(const PageRequest& r);

}  // namespace quillon::members
