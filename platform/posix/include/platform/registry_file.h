// Where the registry file lives on Linux: $MORVANE_REGISTRY when that is set,
// else $XDG_CONFIG_HOME/morvane/registry.reg, else .config/morvane/registry.reg
// in the home directory ($HOME, or the user's entry in the password database
// when HOME is unset, as for a mount that fstab starts at boot). Empty when
// none of them says.
#pragma once

#include <string>

std::string RegistryFilePath();
