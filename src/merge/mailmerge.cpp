// The dispatch table of `MailMerge`: its fields and the context setters.
#include "merge/mailmerge.hpp"

namespace quillon {

const ClassInfo& MailMerge::Class() const {
  static const ClassInfo info = ClassBuilder<MailMerge>("MailMerge")
                                    .Field("LastSql", &MailMerge::LastSql)
                                    .Field("LastError", &MailMerge::LastError)
                                    .Field("clearSqlMergeObj", &MailMerge::clearSqlMergeObj)
                                    .Field("clearMergeObj", &MailMerge::clearMergeObj)
                                    .With(AddContextSetters<MailMerge>)
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.MailMerge", MailMerge);

}  // namespace quillon
