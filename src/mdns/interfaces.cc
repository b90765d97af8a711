/*
 * Joins an interface's name and host-order address into display text, on either platform.
 */
#include "mdns/interfaces.h"

#include "protocol/ipv4.h"

namespace nivar::mdns {

std::string Interface::Label() const { return name + " (" + DottedQuad(address) + ")"; }

}  // namespace nivar::mdns
