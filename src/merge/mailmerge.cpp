#include "merge/mailmerge.hpp"

namespace quillon {

const ClassInfo& MailMerge::Class() const {
  static const ClassInfo info = ClassBuilder<MailMerge>("MailMerge")
                                    .Field("LastSql", &MailMerge::LastSql)
                                    .Field("LastError", &MailMerge::LastError)
                                    .Field("clearSqlMergeObj", &MailMerge::clearSqlMergeObj)
                                    .Field("clearMergeObj", &MailMerge::clearMergeObj)
                                    .Method("SysDebug", &MailMerge::SysDebug, "bDebug")
                                    .Method("OnErrorOnly", &MailMerge::OnErrorOnly, "bErrOnly")
                                    .Method("RemoteHostIP", &MailMerge::RemoteHostIP, "IPAddress")
                                    .Method("Connection", &MailMerge::Connection, "connectionString")
                                    .Method("TextID", &MailMerge::TextID, "TxtID")
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.MailMerge", MailMerge);

}  // namespace quillon
