// Private header: the public class `MailMerge` (quillon.MailMerge): the merge-field lists of a
// permission group, recipient lists and the merged text of one e-mail.
//
// An object keeps two ordered lists (Scripting.Dictionary semantics: exact keys, order of
// addition, error 457 on a second add of a key): merge field -> description, and merge field
// -> the query that yields its value for one member ("[/MEM]" stands for the member
// reference). It holds no connection between calls and belongs to the thread that made it.
//
// GetMergeFields, GetEmailAddresses, GetEmailAddress, BuildEmailText and the SQL-list load
// trap failures while the thread's SysDebug is on (ErrorTrap, core/error_trap.hpp): they
// record "number: description" in LastError and return what they had. The other members trap
// nothing. Merge queries come from the site's own table and run as given; their values go into
// the body unescaped (the body is the page's to send).
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <string>

#include "core/context_setters.hpp"
#include "core/dispatch.hpp"
#include "platform/dictionary.hpp"

namespace quillon {

class MailMerge : public Object, public ContextSetters {
 public:
  std::string LastSql;
  std::string LastError;
  bool clearSqlMergeObj = true;  // BuildEmailText reads the group's merge queries again
  bool clearMergeObj = true;     // GetMergeFields reads the group's merge fields again

  void addMergeField(Variant& Description, Variant& MergeField);
  void addSqlField(Variant& sql, Variant& MergeField);
  std::string ReturnMergeOptionsList();
  void ClearMergeList();
  void ClearSqlList();
  void GetMergeFields(int32_t& group, bool& clear, std::string& connectionString);
  std::string GetEmailAddresses(std::string& emailRefs, std::string& connectionString);
  bool CheckEmailAddress(std::string& emailAddress);
  int32_t GetIndividualRef(int32_t& emailRef);
  std::string GetEmailAddress(int32_t& emailRef);
  std::string BuildEmailText(std::string& emailBody, int32_t& emailRef, int32_t& group, bool& ReturnIfMergeValuesFalse,
                             std::string& connectionString);

  // The two lists, for C++ callers and tests.
  const platform::ScriptingDictionary& MergeFields() const { return mergeFields_; }
  const platform::ScriptingDictionary& MergeSql() const { return mergeSql_; }

  const ClassInfo& Class() const override;

 private:
  // Adds the group's merge queries not listed yet (only while clearSqlMergeObj is true).
  void LoadMergeSqlList(int32_t group);
  // The member row of the individual (when > 0) or else of the organisation; 0 when none.
  int32_t GetMemberRef(int32_t individualRef, int32_t organisationRef);

  platform::ScriptingDictionary mergeFields_;
  platform::ScriptingDictionary mergeSql_;
};

}  // namespace quillon
