// Private header: the page's scripting context (Host.ScriptingContext) and its Request.
//
// The stand-in for what the web server hands a server component at the start of a page: a
// C++ page (or a test) fills the context from the post with AddFormField, and the form
// validator reads the posted fields through Request.Form(name).
//
// Contract
//  * Field names are matched without regard to letter case, as the host's Form collection
//    does. A second value of a name is joined to the first with ", " (the host's rule for a
//    name posted several times); Form of a name never posted is the empty text.
//  * The Request belongs to its context and sees every field added to it, also after it was
//    handed out. Like every object, both belong to one thread and take no lock.
#pragma once

#include <quillon/quillon.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/dispatch.hpp"

namespace quillon::platform {

// The posted form fields, shared by a context and its Request.
struct PostedForm {
  std::unordered_map<std::string, std::string> fields;  // lower-case name -> joined values
};

class ScriptingRequest : public Object {
 public:
  explicit ScriptingRequest(std::shared_ptr<PostedForm> form) : form_(std::move(form)) {}
  // The posted value(s) of `name`, joined by ", "; "" when the name was not posted.
  std::string Form(const std::string& name) const;
  // As Form, without copying: null when the name was not posted.
  const std::string* Find(std::string_view name) const;

  const ClassInfo& Class() const override;

 private:
  std::shared_ptr<PostedForm> form_;
};

class ScriptingContext : public Object {
 public:
  ScriptingContext();
  // Adds one posted value of `name`.
  void AddFormField(const std::string& name, const std::string& value);
  // The page's Request object.
  std::shared_ptr<Object> Request();

  const ClassInfo& Class() const override;

 private:
  std::shared_ptr<PostedForm> form_;
  std::shared_ptr<ScriptingRequest> request_;
};

}  // namespace quillon::platform
