// Listings over the host's search: the host lists the whole directory and
// the layer matches, so that patterns match as on the device (the host's own
// matching also looks at short names), and reparse points stay out.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace hostdir {
namespace host {

bool Describe(const HostName& name, WIN32_FIND_DATAW* data) {
    HANDLE find = ::FindFirstFileW(name.path.c_str(), data);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(find);
    return !(data->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || Refuse(ERROR_ACCESS_DENIED);
}

bool OpenListing(const HostName& directory, HostListing* listing) {
    DWORD attributes = ::GetFileAttributesW(directory.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Refuse(ERROR_PATH_NOT_FOUND);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    listing->find = ::FindFirstFileW((directory.path + L"\\*").c_str(), &listing->entry);
    listing->pending = true;
    return listing->find != INVALID_HANDLE_VALUE;
}

bool NextListed(HostListing* listing, const std::function<bool(const WString&)>& wanted, WIN32_FIND_DATAW* data) {
    for (;;) {
        if (!listing->pending && !::FindNextFileW(listing->find, &listing->entry)) {
            return false;
        }
        listing->pending = false;
        if (!(listing->entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            wanted(WString(listing->entry.cFileName))) {
            *data = listing->entry;
            return true;
        }
    }
}

bool CloseListing(HostListing* listing) { return ::FindClose(listing->find); }

}  // namespace host
}  // namespace hostdir
