// Private header: the pages of the members area (pages.cpp). Each takes the request as the
// host hands it over and answers a page or a redirect; the host has begun a RequestScope.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host.hpp"

namespace quillon::members {

// What every page file uses (pages.cpp).
// A FormValidator with the request's connection string and the forms' security level.
std::shared_ptr<Object> NewValidator(const PageRequest& r);
std::string FormGuid(Object& validator);
// The post checked against the form it answers (FormValidator.IsValid); false puts the
// reason into `reason`. `only` restricts the check to one field name.
bool Checked(const PageRequest& r, std::string& reason, const std::string& only = "");
// A posted whole number ("12", "-1"); nullopt for anything else.
std::optional<int32_t> Whole(const std::string& text);
// A paragraph with an id and a class ("ok", "error", "note"), the text HTML-encoded.
std::string Notice(std::string_view id, std::string_view cls, std::string_view text);
// The page around a body: header, navigation and the sign-out form, which carries
// `formGuid` (the FormGuid input of a form of the page that was committed).
std::string Layout(const PageRequest& r, std::string_view title, std::string_view body, std::string_view formGuid = {});
PageReply Page(int status, std::string html);
// A member called, read or assigned by name through dispatch; the arguments are copied, so
// by-reference results are dropped.
Variant Call(const std::shared_ptr<Object>& object, std::string_view member, std::vector<Variant> args = {});
Variant Get(const std::shared_ptr<Object>& object, std::string_view property);
void Put(const std::shared_ptr<Object>& object, std::string_view property, Variant value);
PageReply Redirect(std::string to);

PageReply SignInPage(const PageRequest& r);
PageReply SignInPost(const PageRequest& r);
PageReply SignOutPost(const PageRequest& r);
PageReply DetailsPage(const PageRequest& r);
PageReply AddressesPage(const PageRequest& r);
PageReply AddressesPost(const PageRequest& r);
PageReply OrganisationPage(const PageRequest& r);
PageReply ContactPage(const PageRequest& r);
PageReply TelephonePost(const PageRequest& r);
PageReply UtilitiesPage(const PageRequest& r);
PageReply UtilitiesPost(const PageRequest& r);
// The host's own administration page: the dictionaries' sizes and a reload button.
PageReply AdminPage(const PageRequest& r, const std::string& notice);
PageReply AdminPost(const PageRequest& r, AppDictionaries& dictionaries);

// The plain stylesheet every page links (/style.css) and the two images the fragments show.
std::string_view StyleSheet();
std::string_view PadlockImage();
std::string_view TickImage();

}  // namespace quillon::members
