// The dispatch table of `MailMerge`: its fields and the context setters.
#include "merge/mailmerge.hpp"

namespace quillon {

const ClassInfo& MailMerge::Class() const {
  static const ClassInfo info = ClassBuilder<MailMerge>("MailMerge")
                                    .Field("LastSql", &MailMerge::LastSql)
                                    .Doc("The SQL of the last statement an operation ran.")
                                    .Field("LastError", &MailMerge::LastError)
                                    .Doc("The reason of the last failure recorded while SysDebug is on.")
                                    .Field("clearSqlMergeObj", &MailMerge::clearSqlMergeObj)
                                    .Doc("Flag for the merge operations: clear the SQL merge object.")
                                    .Field("clearMergeObj", &MailMerge::clearMergeObj)
                                    .Doc("Flag for the merge operations: clear the merge object.")
                                    .With(AddContextSetters<MailMerge>)
                                    .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.MailMerge", MailMerge);

}  // namespace quillon
