/*
 * Keeps a page's posted fields in one map that the context writes and its Request reads, both
 * holding the same shared pointer. Names pass through Key when stored and when looked up, so the
 * two sides agree on letter case.
 */
#include "platform/scripting_context.hpp"

#include "core/text.hpp"

namespace quillon::platform {

namespace {
std::string Key(std::string_view name) { return text::LCase(name); }
}  // namespace

// The pointer leads into the shared map: adding other names leaves it valid, but another value for
// this name changes the text it shows.
const std::string* ScriptingRequest::Find(std::string_view name) const {
  auto it = form_->fields.find(Key(name));
  return it == form_->fields.end() ? nullptr : &it->second;
}

std::string ScriptingRequest::Form(const std::string& name) const {
  const std::string* value = Find(name);
  return value ? *value : std::string();
}

const ClassInfo& ScriptingRequest::Class() const {
  static const ClassInfo info = ClassBuilder<ScriptingRequest>("Request")
                                    .Method("Form", &ScriptingRequest::Form, "name")
                                    .Doc("The posted value of a form field (several joined by \", \"); \"\" if absent.")
                                    .Build();
  return info;
}

// form_ is declared before request_, so it is already built when the Request copies the pointer.
ScriptingContext::ScriptingContext()
    : form_(std::make_shared<PostedForm>()), request_(std::make_shared<ScriptingRequest>(form_)) {}

void ScriptingContext::AddFormField(const std::string& name, const std::string& value) {
  // try_emplace leaves an existing value alone, so "red" then "blue" becomes "red, blue", and two
  // empty values give ", ".
  auto [it, added] = form_->fields.try_emplace(Key(name), value);
  if (!added) it->second.append(", ").append(value);
}

std::shared_ptr<Object> ScriptingContext::Request() { return request_; }

const ClassInfo& ScriptingContext::Class() const {
  static const ClassInfo info =
      ClassBuilder<ScriptingContext>("ScriptingContext")
          .Method("AddFormField", &ScriptingContext::AddFormField, "name", "value")
          .Doc("Adds a posted form field; a second value of the same name is joined to the first with \", \".")
          .Method("Request", &ScriptingContext::Request)
          .Doc("The page's Request object, whose Form(name) answers the posted fields.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("Host.ScriptingContext", ScriptingContext);

}  // namespace quillon::platform
