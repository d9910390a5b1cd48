// Private header: the pages of the members area (pages.cpp). Each takes the request as the
// host hands it over and answers a page or a redirect; the host has begun a RequestScope.
#pragma once

#include "host.hpp"

namespace quillon::members {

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
