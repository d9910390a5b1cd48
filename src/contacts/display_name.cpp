// DisplayAddressName: the short display name of a location, from its first address line, its
// town and its county.
#include <string>

#include "contacts/address.hpp"
#include "contacts/failures.hpp"
#include "core/error_trap.hpp"
#include "core/text.hpp"

namespace quillon {

std::string address::DisplayAddressName(std::string& Address1, std::string& Town, std::string& County) {
  ErrorTrap trap;
  std::string result;
  trap.Run(
      [&] {
        std::string name;
        auto add = [&name](std::string_view part) {
          if (part.empty()) return;
          name.append(part).append(", ");
        };
        add(text::Trim(Address1));
        add(text::Trim(Town));
        add(text::UCase(text::Trim(County)));
        // Dropping the final ", " of an empty text is an invalid argument: a location
        // without address line, town and county has no display name.
        if (name.size() < 2) throw Error(err::kInvalidCall, {}, "quillon.address.DisplayAddressName");
        name.resize(name.size() - 2);
        result = std::move(name);
      },
      [&](const Error& e) {
        LastError = "DisplayAddressName:- " + ErrorTrap::NumberDescription(e);
        failures::Log("DisplayAddressName", LastError);
      });
  return result;
}

namespace {
const AddressMemberGroup kDisplayNameMembers([](ClassBuilder<address>& b) {
  b.Method("DisplayAddressName", &address::DisplayAddressName, Opt("Address1"), Opt("Town"), Opt("County"))
      .Doc("The display name of a location built from its first line, town and county.");
});
}  // namespace

}  // namespace quillon
