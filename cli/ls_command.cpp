// morvane ls [--json] BACKING [PATH]: lists a directory of the volume through
// the filter, each file with its size (unpacked, for a packed file) and its
// stored size.
#include <cstdio>
#include <iostream>
#include <vector>

#include "cli/command_support.h"
#include "cli/json_output.h"
#include "cli/subcommands.h"
#include "cli/volume_tree.h"
#include "storage/volume_path.h"

namespace {

// Prints one row under the header that ListDirectory writes. A directory shows dashes for both
// sizes, an empty form and a trailing slash. A file shows its unpacked size, its stored size and
// "packed" or "plain".
void PrintEntry(const VolumeEntry& entry, const std::string& name) {
    const char kind = entry.directory ? 'd' : '-';
    // 'r' marks the read-only attribute, and 'w' marks its absence.
    const char writable = (entry.attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 'r' : 'w';
    if (entry.directory) {
        std::printf("%c%c %12s %12s %-6s %s/\n", kind, writable, "-", "-", "", name.c_str());
        return;
    }
    std::printf("%c%c %12llu %12llu %-6s %s\n", kind, writable, static_cast<unsigned long long>(entry.unpackedSize),
                static_cast<unsigned long long>(entry.storedSize), entry.packed ? "packed" : "plain", name.c_str());
}

// Writes the entries as one JSON array of objects. Directories carry no size, stored_size or
// packed members.
void WriteEntries(const std::vector<VolumeEntry>& entries) {
    JsonWriter json(std::cout);
    json.BeginArray();
    for (const VolumeEntry& entry : entries) {
        json.BeginObject();
        json.Member("path", entry.name);
        json.Member("directory", entry.directory);
        json.Member("read_only", (entry.attributes & FILE_ATTRIBUTE_READONLY) != 0);
        if (!entry.directory) {
            json.Member("packed", entry.packed);
            json.Member("size", entry.unpackedSize);
            json.Member("stored_size", entry.storedSize);
        }
        json.EndObject();
    }
    json.EndArray();
}

int ListDirectory(const std::string& backing, const std::string& where, bool json) {
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(backing, VolumeLock::Access::kShared, &lock);
    if (!volume) {
        return 1;
    }
    const WString path = ToVolumePath(where);
    // The root's attributes are fetched but never checked: it is always listed as a directory.
    const DWORD attributes = volume->Filter().GetFileAttributesW(volume->Word(), path.c_str());
    const bool root = path == WIDE("\\");
    if (!root && attributes == INVALID_FILE_ATTRIBUTES) {
        ReportFailure(where, LastErrorText());
        return 1;
    }
    // When PATH names a file, `directory` is false, and ListVolumeEntries receives the path as a
    // single file.
    const bool directory = root || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::vector<VolumeEntry> entries;
    if (!ListVolumeEntries(*volume, path, directory, &entries)) {
        return 1;
    }
    if (json) {
        WriteEntries(entries);
        return 0;
    }
    std::printf("%-2s %12s %12s %-6s %s\n", "", "size", "stored", "form", "name");
    for (const VolumeEntry& entry : entries) {
        // Only the part after the last '/' is printed. With no '/', npos + 1 wraps to 0 and the
        // whole name is shown.
        PrintEntry(entry, entry.name.substr(entry.name.rfind('/') + 1));
    }
    return 0;
}

}  // namespace

// Registers "ls". PATH defaults to the root, so the root is listed when PATH is left out.
void AddLsCommand(CLI::App& app, int* status) {
    struct Options {
        std::string backing;
        std::string where = "\\";
        bool json = false;
    };
    // The options live as long as the callback that reads them.
    auto options = std::make_shared<Options>();
    auto* command = app.add_subcommand("ls", "List a directory of the volume: size, stored size, packed or plain.");
    command->add_option("BACKING", options->backing, kBackingHelp)->required();
    command->add_option("PATH", options->where, "a directory or file of the volume (default: its root)");
    command->add_flag("--json", options->json, "print the listing as one JSON document");
    command->callback([options, status] { *status = ListDirectory(options->backing, options->where, options->json); });
}
