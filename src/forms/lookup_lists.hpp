// Private header: the lookup drop-down lists of the forms. AddressDropDownList is a member of
// `address` (declared in contacts/address.hpp); the country list is the value cell of the
// address form's country row.
#pragma once

#include <string>

namespace quillon::forms {

// The country select "Cref" with its options, or the empty text when the country query
// returns no row (the row is then left out). An empty `countryRef` becomes the reference of
// the country with code UK, written back; 0 when there is none. `mandatory` leaves out the
// "[Not Specified]" option. Database failures propagate.
std::string CountryList(std::string& countryRef, bool mandatory);

}  // namespace quillon::forms
