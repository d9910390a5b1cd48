/*
 * Moves the parameters of one report page instance between the report database and an in-memory
 * keyed collection. A load gathers plain rows from two queries and passes each one to
 * privAddParameter, which looks up its definition and builds the parameter; AddParameter takes the
 * same path for a single one. Both share the connection slot of the current thread, whereas saving
 * opens a connection of its own. The user context and page instance reference set by a load are
 * what a later save writes into the database, so a load has to come first for those to be
 * meaningful.
 */
#include "reports/report_parameter_set.hpp"

#include <vector>

#include "core/raise.hpp"
#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "reports/report_calls.hpp"

namespace quillon {
namespace {

using reports::IntegerInput;
using reports::TextInput;

// One row of either load pass, read in full before the next procedure runs on the connection.
struct ParameterRow {
  // Becomes the collection key, so two rows with the same value here end up as one parameter, the
  // later row winning.
  int16_t definitionRef;
  bool userDefined;
  std::string name;
  Variant value;
  std::string prompt;
  int32_t dataType;
  // Stays 0 for rows of the definition pass, which is how SaveReportParameters recognises a
  // parameter that has no database row yet.
  int16_t parameterRef;
  bool isPublic;
};

// Opens the thread's report connection, closing the one it held.
db::Connection& OpenReportConnection() {
  // A reference to the thread's slot, not a copy, so the reset and the assignment below change
  // what privAddParameter later finds there.
  auto& held = ThreadContext::Current().ReportConnection;
  if (held) {
    held->Close();
    // The slot is emptied before the new connection is opened; if opening throws, the slot is left
    // empty instead of holding a closed connection.
    held.reset();
  }
  held = std::shared_ptr<db::Connection>(db::Open(reports::CurrentConnectionString()));
  return *held;
}

// Accepts an empty slot. Emptying it after the close is what makes a later stray call to
// privAddParameter raise its error.
void CloseReportConnection() {
  auto& held = ThreadContext::Current().ReportConnection;
  if (held) held->Close();
  held.reset();
}

}  // namespace

void ReportParameterSet::LoadReportParameters(int16_t& theReportPageInstanceRef, int16_t& theReportRef,
                                              std::string& theUserContext) {
  db::Connection& c = OpenReportConnection();
  // Clearing waits until the connection is open, so a failure to connect leaves the previous
  // parameters in place.
  ClearReportParameters();
  userContext_ = theUserContext;
  pageInstanceRef_ = theReportPageInstanceRef;

  // Both passes are collected here first because privAddParameter runs a query of its own on the
  // same connection. Definition rows must precede saved ones: with definitions 5, 6 and 7 and a
  // saved value for 6, the set ends up in the order 5, 7, 6.
  std::vector<ParameterRow> rows;
  {
    auto r = reports::QueryByReference(c, "usp_getReportDefRefsFromReportRef", "ReportRef", theReportRef);
    for (; !r->Eof(); r->MoveNext())
      rows.push_back({r->Field("ReportParameterDefinition_REF").ToInteger(), false,
                      r->Field("ParameterName").ToString(), r->Field("ParameterDefaultValue"),
                      r->Field("ParameterPrompt").ToString(), r->Field("ParameterValueType").ToLong(), 0, false});
    r->Close();
  }
  {
    // These rows carry the reference of an existing parameter row, so the next save updates that
    // row instead of inserting another.
    auto r = reports::QueryByReference(c, "usp_getReportParameterPropsFromPageInstanceRef", "PageInstanceRef",
                                       pageInstanceRef_);
    for (; !r->Eof(); r->MoveNext())
      rows.push_back({r->Field("ReportParameterDefinition_REF").ToInteger(),
                      r->Field("rpParameterUserDefined").ToBool(), r->Field("rpParametername").ToString(),
                      r->Field("rpparametervalue"), r->Field("ParameterPrompt").ToString(),
                      r->Field("rpparameterValueType").ToLong(), r->Field("reportparameter_REF").ToInteger(),
                      r->Field("parameterpublic").ToBool()});
    r->Close();
  }
  // Each row costs one more procedure call: three definitions and two saved values mean five
  // lookups after the two passes.
  for (ParameterRow& row : rows)
    privAddParameter(row.definitionRef, row.userDefined, row.name, row.value, row.prompt, row.dataType,
                     row.parameterRef, row.isPublic);
  CloseReportConnection();
}

// Opening replaces the connection the thread holds, so this must not be called from within a load;
// the load calls privAddParameter directly for that reason.
void ReportParameterSet::AddParameter(int16_t& theParameterDefRef, bool& theParameterUserDefined,
                                      std::string& theParameterName, Variant& theParameterValue,
                                      std::string& theParameterPrompt, int32_t& theParameterDataType,
                                      int16_t& theParameterRef, bool& theParameterPublic) {
  OpenReportConnection();
  privAddParameter(theParameterDefRef, theParameterUserDefined, theParameterName, theParameterValue, theParameterPrompt,
                   theParameterDataType, theParameterRef, theParameterPublic);
  CloseReportConnection();
}

void ReportParameterSet::privAddParameter(int16_t& theParameterDefRef, bool& theParameterUserDefined,
                                          std::string& theParameterName, Variant& theParameterValue,
                                          std::string& theParameterPrompt, int32_t& theParameterDataType,
                                          int16_t& theParameterRef, bool& theParameterPublic) {
  // Checked before anything is changed, so a call without an open connection leaves the set as it
  // was.
  const auto& held = ThreadContext::Current().ReportConnection;
  if (!held)
    Raise(err::kObjectRequired,
          "Object required: the report connection is not open (privAddParameter runs inside LoadReportParameters or "
          "AddParameter)",
          "quillon.ReportParameterSet");
  // The key is text, such as "12" for definition 12, which keeps it apart from the integer
  // positions that SaveReportParameters passes to At.
  const std::string key = std::to_string(theParameterDefRef);
  // Removing the old entry lets the new one be added under the same key, at the end. It happens
  // before the lookup, so a lookup that throws leaves the definition without an entry.
  if (parameters_.Contains(key)) parameters_.Remove(Variant(key));

  auto r = reports::QueryByReference(*held, "usp_getReportDefParamPropsFromReportDefRef", "ParameterDefinitionRef",
                                     theParameterDefRef);
  auto p = std::make_shared<ReportParameter>();
  p->SetParameterRef(theParameterRef);
  p->SetParameterDefinitionRef(theParameterDefRef);
  p->SetParameterUserDefined(theParameterUserDefined);
  p->SetParameterName(theParameterName);
  p->SetParameterValue(theParameterValue);
  p->SetParameterPrompt(theParameterPrompt);
  p->SetParameterDataType(theParameterDataType);
  // Must come before the first Field call below, since those need a current row; the setters above
  // use only the arguments.
  reports::RequireRow(*r, "usp_getReportDefParamPropsFromReportDefRef", theParameterDefRef);
  p->SetParameterDefName(r->Field("ParameterName").ToString());
  p->SetParameterDefPassName(r->Field("ParameterPassName").ToString());
  // The definition's default is kept beside the parameter's own value, so a saved value does not
  // hide it.
  p->SetParameterDefDefaultValue(r->Field("ParameterDefaultValue").ToString());
  p->SetParameterDefValueType(r->Field("ParameterValueType").ToLong());
  p->SetParameterDefOrder(r->Field("ParameterOrder").ToInteger());
  p->SetParameterDefPrompt(r->Field("ParameterPrompt").ToString());
  // The context comes from the set, not from the caller, and is empty until a load has supplied
  // one.
  p->SetParameterUserContext(userContext_);
  p->SetParameterPublic(theParameterPublic);
  // Added only after all fields have been read, so a failure above cannot leave a half-filled
  // parameter in the set.
  parameters_.Add(key, std::move(p));
  r->Close();
}

void ReportParameterSet::SaveReportParameters() {
  auto c = db::Open(reports::CurrentConnectionString());
  const std::string context = reports::StoredForm(userContext_);
  const int32_t n = parameters_.Count();
  // Positions start at 1 and include the count: three parameters are visited as 1, 2 and 3.
  for (int32_t i = 1; i <= n; ++i) {
    const auto& p = parameters_.At(Variant(i));
    // Decided once and kept, because storing the new reference after the insert would change the
    // answer.
    const bool isNew = p->ParameterRef() == 0;
    db::Command cmd(isNew ? "usp_insertNewReportParameter" : "usp_updateReportParameter");
    if (isNew)
      cmd.Append("ReturnParamID", db::ParamType::Integer, db::ParamDirection::ReturnValue, 4);
    else
      IntegerInput(cmd, "ParameterRef", p->ParameterRef());
    // From here on the inputs are the same for insert and update, in the order in which
    // ReadParameterValues numbers them.
    TextInput(cmd, "ParameterName", reports::StoredForm(p->ParameterName()));
    TextInput(cmd, "ParameterValue", reports::StoredForm(p->ParameterValue().ToString()));
    TextInput(cmd, "ParameterPrompt", reports::StoredForm(p->ParameterPrompt()));
    cmd.Append("ParameterUserDefined", db::ParamType::Boolean, db::ParamDirection::Input, 0,
               Variant(p->ParameterUserDefined()));
    IntegerInput(cmd, "ParameterValueType", p->ParameterDataType());
    TextInput(cmd, "ParameterContextRef", context);
    cmd.Append("ParameterPublic", db::ParamType::Boolean, db::ParamDirection::Input, 0, Variant(p->ParameterPublic()));
    cmd.Execute(*c);
    // The new row's reference stays with the parameter, so that the next save updates that row.
    if (isNew) p->SetParameterRef(cmd.Value("ReturnParamID").ToInteger());

    // Runs after the parameter's own row is written, because a new parameter has no reference to
    // record until the insert has returned it.
    db::Command xref("usp_updateXrefReportParamTable");
    IntegerInput(xref, "ReportPageInstanceRef", pageInstanceRef_);
    IntegerInput(xref, "ReportParameterDefRef", p->ParameterDefinitionRef());
    IntegerInput(xref, "ReportParameterRef", p->ParameterRef());
    TextInput(xref, "UserContext", context);
    xref.Execute(*c);
  }
  c->Close();
}

const ClassInfo& ReportParameterSet::Class() const {
  using S = ReportParameterSet;
  // Built on the first call and shared by all instances. The argument names follow the order of
  // the C++ parameters, and Opt marks the trailing ones that a caller may omit.
  static const ClassInfo info =
      ClassBuilder<S>("ReportParameterSet")
          .Method("NewEnum", &S::NewEnum)
          .Doc("An enumerator (MoveNext, Current, Reset) over the parameters in set order.")
          .Method("ParameterCount", &S::ParameterCount)
          .Doc("Number of parameters.")
          .Method("LoadReportParameters", &S::LoadReportParameters, "theReportPageInstanceRef", "theReportRef",
                  "theUserContext")
          .Doc("Loads the report's definitions with their defaults, then the page instance's saved values.")
          .Method("AddParameter", &S::AddParameter, "theParameterDefRef", "theParameterUserDefined", "theParameterName",
                  "theParameterValue", "theParameterPrompt", "theParameterDataType", Opt("theParameterRef"),
                  Opt("theParameterPublic"))
          .Doc(
              "Adds a parameter of a definition (replacing one of the same definition) with its definition's "
              "properties.")
          .Method("privAddParameter", &S::privAddParameter, "theParameterDefRef", "theParameterUserDefined",
                  "theParameterName", "theParameterValue", "theParameterPrompt", "theParameterDataType",
                  Opt("theParameterRef"), Opt("theParameterPublic"))
          .Doc("AddParameter on the report connection already open (inside a load); fails with 424 otherwise.")
          .Method("ClearReportParameters", &S::ClearReportParameters)
          .Doc("Empties the set; its user context and page instance stay.")
          .Method("Item", &S::Item, "vIndex")
          .Doc("The parameter at a position (from 1) or under a definition reference key.")
          .Method("SaveReportParameters", &S::SaveReportParameters)
          .Doc("Updates or inserts each parameter's row and its cross-reference row; new references are kept.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.ReportParameterSet", ReportParameterSet);

}  // namespace quillon
