/*
 * POSIX console answers: stdout has no text mode to leave, and settings live in a registry file
 * whose path may be empty.
 */
#include <unistd.h>

#include "cli/console.h"
#include "platform/registry_file.h"

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void SetStdoutBinary() {}

std::string SettingsPlace() {
    const std::string file = RegistryFilePath();
    return file.empty() ? "the registry file (neither MORVANE_REGISTRY nor a home directory names it)"
                        : "the registry file " + file;
}
