// morvane inspect [-r] [-v] [--json] FILE... (also as morvane du): what
// stored files hold, read from the host directly (a backing directory, an
// image, a card). With -r a directory stands for its whole tree and is
// summed up as compsize sums a tree: files, packed and plain, stored and
// unpacked bytes, ratio; -v lists each of its files too.
#include <iostream>
#include <optional>
#include <vector>

#include "cli/command_support.h"
#include "cli/formatting.h"
#include "cli/json_output.h"
#include "cli/stored_file_report.h"
#include "cli/subcommands.h"
#include "cli/volume_scan.h"

namespace fs = std::filesystem;

namespace {

struct InspectOptions {
    std::vector<std::string> files;
    bool recursive = false;
    bool verbose = false;
    bool json = false;
};

// Running sums for one tree. Every file adds to `files` and to `stored`. An unreadable file, or a
// packed one with an invalid stream, also adds to `damaged`.
struct TreeTotals {
    ULONGLONG files = 0;
    ULONGLONG packed = 0;
    ULONGLONG damaged = 0;  // packed files whose stream is not valid, and files that cannot be read
    ULONGLONG stored = 0;
    ULONGLONG unpacked = 0;

    void Add(const StoredFileReport& report) {
        ++files;
        if (!report.readable || (report.packed && !report.streamValid)) {
            ++damaged;
        }
        packed += report.packed ? 1 : 0;
        stored += report.storedSize;
        // For a plain file, the stored size stands in for the unpacked size.
        unpacked += report.packed ? report.unpackedLength : report.storedSize;  // a plain file may pass 4 GiB
    }
};

// What is printed, as text or as the members of a JSON document.
class Printer {
public:
    // In JSON mode, the document and its "files" array are opened at once, so File can append one
    // object per file as reports arrive. Tree totals cannot go inside that array, so Tree holds
    // them and the destructor writes them. The result is {"files":[...],"trees":[...]}.
    explicit Printer(bool json) : json_(json) {
        if (json_) {
            document_.emplace(std::cout);
            document_->BeginObject();
            document_->Key("files").BeginArray();
        }
    }
    // Closes "files", then writes the held trees and closes the document. The JsonWriter in
    // `document_` is destroyed after this body runs, which adds the final newline.
    ~Printer() {
        if (json_) {
            document_->EndArray();
            document_->Key("trees").BeginArray();
            for (const auto& [path, totals] : trees_) {
                document_->BeginObject();
                document_->Member("path", path);
                WriteTotals(totals);
                document_->EndObject();
            }
            document_->EndArray();
            document_->EndObject();
        }
    }

    // Text mode prints one line per file. In JSON mode, an unreadable file gets only "error", and
    // a packed file with an invalid stream also gets "damage".
    void File(const std::string& path, const StoredFileReport& report) {
        if (!json_) {
            std::cout << path << ": " << DescribeStoredFile(report) << "\n";
            return;
        }
        JsonWriter& json = *document_;
        json.BeginObject();
        json.Member("path", path);
        json.Member("readable", report.readable);
        if (!report.readable) {
            json.Member("error", report.error);
        } else {
            json.Member("packed", report.packed);
            json.Member("stored_size", report.storedSize);
            json.Member("unpacked_size", report.packed ? report.unpackedLength : report.storedSize);
            if (report.packed) {
                json.Member("stream_valid", report.streamValid);
                if (!report.streamValid) {
                    json.Member("damage", report.damage);
                }
            }
        }
        json.EndObject();
    }

    void Tree(const std::string& path, const TreeTotals& totals) {
        if (json_) {
            trees_.emplace_back(path, totals);
            return;
        }
        // With files 3 and packed 2, this reads "3 files (2 packed, 1 plain". The damaged count is
        // added only when it is nonzero.
        std::cout << path << ": " << totals.files << " files (" << totals.packed << " packed, "
                  << totals.files - totals.packed << " plain";
        if (totals.damaged > 0) {
            std::cout << ", " << totals.damaged << " damaged";
        }
        std::cout << "), stored " << ByteCount(totals.stored) << ", unpacked " << ByteCount(totals.unpacked)
                  << ", ratio " << StoredRatio(totals.stored, totals.unpacked) << "\n";
    }

private:
    void WriteTotals(const TreeTotals& totals) {
        JsonWriter& json = *document_;
        json.Member("files", totals.files);
        json.Member("packed", totals.packed);
        json.Member("plain", totals.files - totals.packed);
        json.Member("damaged", totals.damaged);
        json.Member("stored_bytes", totals.stored);
        json.Member("unpacked_bytes", totals.unpacked);
        json.Key("ratio");
        // A tree with no unpacked bytes has no ratio, so it is null. Otherwise the ratio is stored
        // over unpacked: 300 stored and 1200 unpacked give 0.25.
        if (totals.unpacked == 0) {
            json.Null();
        } else {
            json.Real(static_cast<double>(totals.stored) / static_cast<double>(totals.unpacked));
        }
    }

    bool json_;
    std::optional<JsonWriter> document_;
    std::vector<std::pair<std::string, TreeTotals>> trees_;
};

// Returns 1 when any named file is unreadable or damaged, when any tree cannot be listed, or when
// any tree holds a damaged file. Otherwise it returns 0.
int Inspect(const InspectOptions& options) {
    int status = 0;
    Printer printer(options.json);
    for (const std::string& name : options.files) {
        const fs::path path = fs::u8path(name);
        std::error_code ignored;
        // Without -r, a directory is inspected like any other file. With -r, only a directory
        // takes the tree path.
        if (!(options.recursive && fs::is_directory(path, ignored))) {
            const StoredFileReport report = InspectStoredFile(path);
            if (!report.readable) {
                ReportFailure(name, report.error);
                status = 1;
                // The failure has already been reported. In text mode that is enough, but in JSON
                // mode the file is still listed so the document carries its error.
                if (!options.json) {
                    continue;
                }
            }
            // A readable packed file whose stream is invalid also fails the command.
            status = report.packed && !report.streamValid ? 1 : status;
            printer.File(name, report);
            continue;
        }
        std::vector<fs::path> files;
        std::string error;
        // If the tree cannot be listed, it gets no totals entry at all.
        if (!RegularFilesBeneath(path, &files, &error)) {
            ReportFailure(name, error);
            status = 1;
            continue;
        }
        TreeTotals totals;
        for (const fs::path& file : files) {
            const StoredFileReport report = InspectStoredFile(file);
            totals.Add(report);
            // An unreadable file in a tree is reported, yet it still counts in the totals as
            // damaged.
            if (!report.readable) {
                ReportFailure(file.u8string(), report.error);
            }
            if (options.verbose) {
                printer.File(file.u8string(), report);
            }
        }
        status = totals.damaged > 0 ? 1 : status;
        printer.Tree(name, totals);
    }
    return status;
}

}  // namespace

void AddInspectCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<InspectOptions>();
    auto* command = app.add_subcommand(
        "inspect", "Show whether stored files are packed, their stored and unpacked sizes, ratio and stream validity; "
                   "with -r a directory's totals.");
    // "du" runs the same command under another name.
    command->alias("du");
    command
        ->add_option("FILE", options->files, "stored files (or with -r directories), as found in a backing directory")
        ->required();
    command->add_flag("-r,--recursive", options->recursive,
                      "a directory stands for its tree: files, packed and plain, stored and unpacked bytes, ratio");
    command->add_flag("-v,--verbose", options->verbose, "with -r, each file of the tree too");
    command->add_flag("--json", options->json, "print the report as one JSON document");
    command->callback([options, status] { *status = Inspect(*options); });
}
